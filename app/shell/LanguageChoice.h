#pragma once

#include <QString>

#include <optional>

namespace kavira {

// Which of the three text languages the window uses for the system's preferred locale.
class LanguageChoice
{
public:
    // "en_US", "ja_JP" or "zh_CN". A locale that is exactly one of the three (language and
    // country, no script) is used as it is; otherwise any Chinese locale (after retired codes are
    // brought to their current form) gives "zh_CN", and everything else, or no locale, "en_US".
    // Accepts BCP 47 tags ("zh-Hant-TW") and POSIX names ("ja_JP.UTF-8", "C").
    static QString choose(const std::optional<QString>& localeTag);
    // The system's first preferred UI language, none when the system reports none ("C").
    static std::optional<QString> systemLocaleTag();
};

} // namespace kavira
