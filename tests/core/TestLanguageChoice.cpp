// Which text language the window picks for the system's preferred locale.
#include "shell/LanguageChoice.h"

#include <gtest/gtest.h>

namespace kavira {
namespace {

struct LocaleCase
{
    const char* tag; // nullptr: the system reports no locale
    const char* expected;
};

class LanguageChoiceTest : public ::testing::TestWithParam<LocaleCase>
{
};

TEST_P(LanguageChoiceTest, PicksOneOfTheThreeLanguages)
{
    const LocaleCase& c = GetParam();
    const std::optional<QString> tag =
        c.tag ? std::optional<QString>(QString::fromUtf8(c.tag)) : std::nullopt;
    EXPECT_EQ(LanguageChoice::choose(tag), QString::fromUtf8(c.expected)) << (c.tag ? c.tag : "(none)");
}

INSTANTIATE_TEST_SUITE_P(
    Locales, LanguageChoiceTest,
    ::testing::Values(
        // exactly supported
        LocaleCase{"en-US", "en_US"}, LocaleCase{"ja-JP", "ja_JP"}, LocaleCase{"zh-CN", "zh_CN"},
        LocaleCase{"ja_JP.UTF-8", "ja_JP"}, LocaleCase{"zh_CN.GB18030", "zh_CN"},
        // Japanese without Japan is not supported: English
        LocaleCase{"ja", "en_US"}, LocaleCase{"ja-US", "en_US"},
        // any Chinese gives Chinese (China), whatever the country or script
        LocaleCase{"zh-TW", "zh_CN"}, LocaleCase{"zh-Hant-TW", "zh_CN"}, LocaleCase{"zh-Hans-CN", "zh_CN"},
        LocaleCase{"zh", "zh_CN"}, LocaleCase{"zh_HK", "zh_CN"},
        // a script on a supported pair is not an exact match
        LocaleCase{"en-Latn-US", "en_US"},
        // everything else: English
        LocaleCase{"de-DE", "en_US"}, LocaleCase{"en-GB", "en_US"}, LocaleCase{"iw-IL", "en_US"},
        LocaleCase{"C", "en_US"}, LocaleCase{"POSIX", "en_US"}, LocaleCase{"", "en_US"},
        LocaleCase{nullptr, "en_US"}));

} // namespace
} // namespace kavira
