#pragma once

#include <QString>

namespace kavira {

// The private folder of the three temporary files that hold decrypted attachments: "temp.png" (the
// picture being edited), "temp.m4a" (the voice note being played or edited) and "new.m4a" (the
// recording in progress). It lies in the operating system's temporary folder, is named after the
// operating-system user ("kavira-<uid>") and is readable by that user only (mode 0700), so other
// accounts of a shared machine never see the plain bytes. It is emptied at start and at exit, and
// (once watchSession() ran) when the vault is locked or the user logs out.
class TemporaryFolder
{
public:
    // The folder, created when missing. Throws std::runtime_error("Unable to get temporary
    // directory") when the platform gives no temporary folder, and AttachmentError when the name is
    // taken by something this user does not own, or by a link or a file.
    static QString path();

    static QString picturePath();      // temp.png
    static QString recordingPath();    // temp.m4a
    static QString newRecordingPath(); // new.m4a

    // Deletes everything in the folder (the folder stays). Throws AttachmentError for an entry that
    // cannot be deleted, after trying all of them.
    static void empty();

    // From now on the folder is emptied when Locked or LoggedOut is published. Needs the
    // application object; calling it again changes nothing.
    static void watchSession();
};

} // namespace kavira
