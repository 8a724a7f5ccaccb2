#pragma once

#include "attachments/AttachmentKind.h"

#include <QString>

namespace kavira {

// One attachment file to upload or download, planned by a synchronisation pass.
struct FileTransfer
{
    QString file; // GUID + "_i.l", "_a.l" or "_p.l"
    QString guid; // the entry's GUID
    QString type; // "image", "audio" or "photo"
    // The attachment stamp of the side with the newer file: local for an upload, the server's for a
    // download.
    double timestamp = 0;
    // Filled in when an upload is sent.
    QString email;
    QString token;

    AttachmentKind kind = AttachmentKind::Picture;
    // The local flag and stamp of this attachment when the pass was planned (0 and 0 for an entry
    // the vault did not have). A download replaces the local file only while the row still shows
    // them: a local change made during the pass is kept.
    int plannedFlag = 0;
    double plannedStamp = 0;

    bool operator==(const FileTransfer&) const = default;
};

} // namespace kavira
