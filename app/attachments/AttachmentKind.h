#pragma once

#include <QString>

namespace kavira {

// The three attachments an entry can carry, each one encrypted file named by the entry's GUID.
enum class AttachmentKind
{
    Picture,   // "_i.l", PassItemIsImage / PassItemImage
    VoiceNote, // "_a.l", PassItemIsAudio / PassItemAudio
    Photo,     // "_p.l", PassItemIsPhoto / PassItemPhoto; arrives only by synchronisation
};

// The file-name suffix of each kind: <GUID> + suffix names the encrypted file.
inline QString attachmentSuffix(AttachmentKind kind)
{
    switch (kind) {
    case AttachmentKind::Picture:
        return QStringLiteral("_i.l");
    case AttachmentKind::VoiceNote:
        return QStringLiteral("_a.l");
    case AttachmentKind::Photo:
        return QStringLiteral("_p.l");
    }
    return {};
}

} // namespace kavira
