#pragma once

#include <QLatin1String>
#include <QString>

namespace kavira {

// The three attachments an entry can carry, each one encrypted file named by the entry's GUID.
enum class AttachmentKind
{
    Picture,
    VoiceNote,
    Photo, // arrives only by synchronisation
};

// What one kind is called in each place it appears: its file, the entry's row and the server's
// records and uploads.
struct AttachmentFacts
{
    AttachmentKind kind;
    // <GUID> + suffix names the encrypted file.
    QLatin1String suffix;
    // The PassItem columns: the flag (> 0 when the file exists) and the stamp of its last change.
    QLatin1String flagColumn;
    QLatin1String stampColumn;
    // The server's names: the stamp field of a record (also the type of an upload) and its flag.
    QLatin1String serverStamp;
    QLatin1String serverFlag;
};

// Indexed by the kind's value.
inline constexpr AttachmentFacts kAttachmentFacts[3] = {
    {AttachmentKind::Picture, QLatin1String("_i.l"), QLatin1String("PassItemIsImage"),
     QLatin1String("PassItemImage"), QLatin1String("image"), QLatin1String("isImage")},
    {AttachmentKind::VoiceNote, QLatin1String("_a.l"), QLatin1String("PassItemIsAudio"),
     QLatin1String("PassItemAudio"), QLatin1String("audio"), QLatin1String("isAudio")},
    {AttachmentKind::Photo, QLatin1String("_p.l"), QLatin1String("PassItemIsPhoto"),
     QLatin1String("PassItemPhoto"), QLatin1String("photo"), QLatin1String("isPhoto")},
};

static_assert(kAttachmentFacts[0].kind == AttachmentKind::Picture &&
              kAttachmentFacts[1].kind == AttachmentKind::VoiceNote &&
              kAttachmentFacts[2].kind == AttachmentKind::Photo);

constexpr const AttachmentFacts& attachmentFacts(AttachmentKind kind)
{
    return kAttachmentFacts[static_cast<int>(kind)];
}

// The flag and the stamp of one kind in a record that carries all three under the server's names
// (isImage / image, isAudio / audio, isPhoto / photo).
template <class Record> int attachmentFlag(const Record& record, AttachmentKind kind)
{
    constexpr int Record::*flags[3] = {&Record::isImage, &Record::isAudio, &Record::isPhoto};
    return record.*flags[static_cast<int>(kind)];
}
template <class Record> double attachmentStamp(const Record& record, AttachmentKind kind)
{
    constexpr double Record::*stamps[3] = {&Record::image, &Record::audio, &Record::photo};
    return record.*stamps[static_cast<int>(kind)];
}

} // namespace kavira
