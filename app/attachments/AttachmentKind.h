#pragma once

namespace kavira {

// The three attachments an entry can carry, each one encrypted file named by the entry's GUID.
enum class AttachmentKind
{
    Picture,   // "_i.l", PassItemIsImage / PassItemImage
    VoiceNote, // "_a.l", PassItemIsAudio / PassItemAudio
    Photo,     // "_p.l", PassItemIsPhoto / PassItemPhoto; arrives only by synchronisation
};

} // namespace kavira
