/*
 * Translates attachment kinds to their fixed wire names and back, and splits a file name into GUID
 * and kind. The reverse lookups walk the list of all kinds and compare with the forward names, so
 * a new kind needs an entry in that list and a case in each switch.
 */
#include "AttachmentKind.h"

namespace kavira::service {

std::string_view AttachmentKinds::typeName(AttachmentKind kind)
{
    switch (kind) {
    case AttachmentKind::Image:
        return "image";
    case AttachmentKind::Audio:
        return "audio";
    case AttachmentKind::Photo:
        return "photo";
    }
    // Reached only by a value outside the enumeration, such as one cast from 7.
    return "";
}

std::string_view AttachmentKinds::fileSuffix(AttachmentKind kind)
{
    switch (kind) {
    case AttachmentKind::Image:
        return "_i.l";
    case AttachmentKind::Audio:
        return "_a.l";
    case AttachmentKind::Photo:
        return "_p.l";
    }
    return "";
}

std::string_view AttachmentKinds::stampKey(AttachmentKind kind)
{
    // Renaming an upload type therefore renames the stamp key in the entry records too.
    return typeName(kind);
}

std::string_view AttachmentKinds::flagKey(AttachmentKind kind)
{
    switch (kind) {
    case AttachmentKind::Image:
        return "isImage";
    case AttachmentKind::Audio:
        return "isAudio";
    case AttachmentKind::Photo:
        return "isPhoto";
    }
    return "";
}

std::optional<AttachmentKind> AttachmentKinds::fromTypeName(std::string_view type)
{
    for (AttachmentKind kind : all) {
        if (typeName(kind) == type) {
            return kind;
        }
    }
    return std::nullopt;
}

bool AttachmentKinds::isValidGuid(std::string_view guid)
{
    if (guid.empty() || guid.size() > 64) {
        return false;
    }
    for (char c : guid) {
        // Explicit ranges keep the result independent of the locale.
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

std::optional<std::pair<std::string, AttachmentKind>> AttachmentKinds::parseFileName(std::string_view file)
{
    for (AttachmentKind kind : all) {
        const std::string_view suffix = fileSuffix(kind);
        // The name must be longer than the suffix, so a bare "_i.l" is refused. "a1_p.l" has 6
        // characters, 4 of them suffix, which leaves "a1" and Photo.
        if (file.size() > suffix.size() && file.substr(file.size() - suffix.size()) == suffix) {
            const std::string_view guid = file.substr(0, file.size() - suffix.size());
            if (isValidGuid(guid)) {
                return std::make_pair(std::string(guid), kind);
            }
            // No other suffix can match the same ending, so the search stops here.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace kavira::service
