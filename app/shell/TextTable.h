#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

namespace kavira {

// The process-wide table of localised texts: key -> text of the language loaded last. Filled by
// loadTexts() at start-up and on a change of the system language; read by translate() wherever a
// text is shown.
class TextTable
{
public:
    static TextTable& instance();

    // The text of key, or key itself when the table has none (an incomplete translation file shows
    // raw keys instead of failing).
    QString text(const QString& key) const;
    bool contains(const QString& key) const;
    qsizetype size() const;
    void clear();
    // Replaces the whole table at once, so a reader sees either the old or the new language.
    void replace(QHash<QString, QString> texts);

    // Reads the members of a translation file: strings unchanged, numbers and booleans (and any
    // other value) as their compact JSON text; a later duplicate member replaces an earlier one.
    // Content that is not a JSON object gives an empty table and the parser's error in *error.
    static QHash<QString, QString> parseTexts(QByteArray content, QString* error = nullptr);

    // "resource/locale" of the delivered resources: <program dir>/data/resource/locale or
    // <program dir>/resource/locale, falling back to the source tree for builds run in place.
    static QString localeDirectory();
    // "en_US" -> "en_US.json". Throws std::invalid_argument unless language is ll_CC (or lll_CC),
    // so a language code can never point outside the locale directory.
    static QString fileNameFor(const QString& language);

private:
    TextTable() = default;

    mutable QMutex m_mutex;
    QHash<QString, QString> m_texts;
};

// translate("login_tip"): the localised text of a key, the key itself when it has none.
QString translate(const QString& key);

// Clears the table, then fills it from <localeDirectory()>/<language>.json ("en_US", "ja_JP",
// "zh_CN"). A file that cannot be read throws std::runtime_error and leaves the table empty; a file
// that is not a JSON object leaves it empty and writes the parser's error to the debug console.
void loadTexts(const QString& language);
// The same from an explicit directory (tests, other resource layouts).
void loadTextsFrom(const QString& directory, const QString& language);

// Replaces every "{0}" in text by value (after the lookup: fillPlaceholder(translate(k), email)).
QString fillPlaceholder(const QString& text, const QString& value);

} // namespace kavira
