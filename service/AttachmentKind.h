#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kavira::service {

enum class AttachmentKind
{
    Image = 0,
    Audio = 1,
    Photo = 2,
};

// Names of an attachment kind on the wire: upload "type", file suffix, and the stamp and flag keys
// of the entry records.
class AttachmentKinds
{
public:
    static constexpr std::array<AttachmentKind, 3> all{AttachmentKind::Image, AttachmentKind::Audio,
                                                       AttachmentKind::Photo};

    static std::string_view typeName(AttachmentKind kind);
    static std::string_view fileSuffix(AttachmentKind kind);
    static std::string_view stampKey(AttachmentKind kind);
    static std::string_view flagKey(AttachmentKind kind);
    static std::optional<AttachmentKind> fromTypeName(std::string_view type);
    static int index(AttachmentKind kind) { return static_cast<int>(kind); }

    // Record and file ids: letters, digits, '-' and '_', 1 to 64 characters, so that a GUID plus a
    // suffix is always a plain file name.
    static bool isValidGuid(std::string_view guid);
    // "<guid>_i.l", "<guid>_a.l" or "<guid>_p.l": gives the GUID and the kind.
    static std::optional<std::pair<std::string, AttachmentKind>> parseFileName(std::string_view file);
};

} // namespace kavira::service
