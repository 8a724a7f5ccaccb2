/*
 * Reduces a locale name to one of the three supported text languages. choose() strips a POSIX
 * suffix, splits the rest into language, script and country, and tries an exact match before
 * falling back to any Chinese, then to English. systemLocaleTag() supplies such a name, and its
 * nullopt ends in English as well.
 */
#include "shell/LanguageChoice.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

namespace kavira {

namespace {

// ISO 639 codes that were retired and replaced; the system may still report the old ones.
QString currentLanguageCode(const QString& code)
{
    static const QHash<QString, QString> retired{
        {QStringLiteral("iw"), QStringLiteral("he")}, {QStringLiteral("in"), QStringLiteral("id")},
        {QStringLiteral("ji"), QStringLiteral("yi")}, {QStringLiteral("jw"), QStringLiteral("jv")},
        {QStringLiteral("mo"), QStringLiteral("ro")}, {QStringLiteral("tl"), QStringLiteral("fil")},
        {QStringLiteral("sh"), QStringLiteral("sr")}, {QStringLiteral("no"), QStringLiteral("nb")},
    };
    return retired.value(code, code);
}

} // namespace

QString LanguageChoice::choose(const std::optional<QString>& localeTag)
{
    const QString english = QStringLiteral("en_US");
    if (!localeTag || localeTag->trimmed().isEmpty()) {
        return english;
    }
    // Drop a POSIX encoding or modifier ("ja_JP.UTF-8", "de_DE@euro").
    QString tag = localeTag->trimmed();
    static const QRegularExpression posixSuffix(QStringLiteral("[.@].*$"));
    tag.remove(posixSuffix);
    static const QRegularExpression separators(QStringLiteral("[-_]"));
    const QStringList parts = tag.split(separators, Qt::SkipEmptyParts);
    // A tag such as ".UTF-8" has nothing left once the suffix is removed.
    if (parts.isEmpty()) {
        return english;
    }
    const QString language = parts[0].toLower();
    if (language == QLatin1String("c") || language == QLatin1String("posix")) {
        return english;
    }
    std::optional<QString> script;
    std::optional<QString> country;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString& part = parts[i];
        // Length alone decides: four characters make a script, if no country came before, and two
        // or three make a country. "zh-Hant-TW" gives Hant and TW; further parts are ignored.
        if (part.size() == 4 && !script && !country) {
            script = part;
        } else if ((part.size() == 2 || part.size() == 3) && !country) {
            country = part.toUpper();
        }
    }
    // A script rules out the exact match: "zh-Hans-CN" still reaches zh_CN through the Chinese
    // rule below, but "ja-Jpan-JP" ends in English.
    if (!script && country) {
        const QString exact = language + QLatin1Char('_') + *country;
        for (const char* supported : {"en_US", "ja_JP", "zh_CN"}) {
            if (exact == QLatin1String(supported)) {
                return exact;
            }
        }
    }
    if (currentLanguageCode(language) == QLatin1String("zh")) {
        return QStringLiteral("zh_CN");
    }
    return english;
}

std::optional<QString> LanguageChoice::systemLocaleTag()
{
    const QLocale system = QLocale::system();
    if (system.language() == QLocale::C) {
        return std::nullopt;
    }
    const QStringList languages = system.uiLanguages();
    if (languages.isEmpty()) {
        return system.name();
    }
    return languages.first();
}

} // namespace kavira
