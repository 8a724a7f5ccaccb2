/*
 * Loads a JSON translation file into a hash shared by the whole process and looks up texts in it.
 * loadTexts() picks the directory; loadTextsFrom() empties the table, reads the file, lets
 * parseTexts() turn the bytes into a new hash and hands that to replace(), after which translate()
 * finds the texts. One mutex guards the hash and is held only for a lookup or a swap, so file
 * reading and parsing do not block readers.
 */
#include "shell/TextTable.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMutexLocker>
#include <QRegularExpression>

#include <stdexcept>

namespace kavira {

namespace {

QString jsonText(const QJsonValue& value)
{
    if (value.isString()) {
        return value.toString();
    }
    // Qt writes a value only inside an array or object; strip the surrounding brackets.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // The number 12 is written as [12], four bytes, so mid(1, 2) leaves 12; true is written as
    // [true] and becomes true.
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

} // namespace

TextTable& TextTable::instance()
{
    static TextTable table;
    return table;
}

QString TextTable::text(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_texts.constFind(key);
    // The returned copy is made before the lock is released, so a replace() on another thread
    // cannot free the entry while it is being read.
    return it == m_texts.cend() ? key : *it;
}

bool TextTable::contains(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    return m_texts.contains(key);
}

qsizetype TextTable::size() const
{
    QMutexLocker lock(&m_mutex);
    return m_texts.size();
}

void TextTable::clear()
{
    replace({});
}

void TextTable::replace(QHash<QString, QString> texts)
{
    QMutexLocker lock(&m_mutex);
    m_texts.swap(texts);
    // The old table is released after the lock, when texts goes out of scope.
}

QHash<QString, QString> TextTable::parseTexts(QByteArray content, QString* error)
{
    // Editors on Windows like to start UTF-8 files with a byte-order mark; it is not JSON.
    if (content.startsWith("\xEF\xBB\xBF")) {
        content.remove(0, 3);
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(content, &parseError);
    // A top-level array such as [1] parses without an error but has no members to read, so it
    // counts as a failure too.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        if (error) {
            *error =
                parseError.error != QJsonParseError::NoError
                    ? QStringLiteral("%1 at offset %2").arg(parseError.errorString()).arg(parseError.offset)
                    : QStringLiteral("the document is not a JSON object");
        }
        return {};
    }
    // QJsonDocument keeps the last of duplicate members, which is the rule the files follow.
    const QJsonObject object = document.object();
    QHash<QString, QString> texts;
    texts.reserve(object.size());
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        texts.insert(it.key(), jsonText(it.value()));
    }
    // An empty object gives an empty hash just as a failure does; the cleared error text is what
    // tells the caller that parsing succeeded.
    if (error) {
        error->clear();
    }
    return texts;
}

QString TextTable::localeDirectory()
{
    QStringList candidates;
    if (QCoreApplication::instance()) {
        const QString programDir = QCoreApplication::applicationDirPath();
        candidates << programDir + QStringLiteral("/../share/kavira/resource/locale")
                   << programDir + QStringLiteral("/data/resource/locale")
                   << programDir + QStringLiteral("/resource/locale");
    }
    candidates << QStringLiteral(KAVIRA_SOURCE_RESOURCE_DIR "/locale");
    // The places next to the program come first, so an installed copy uses its own texts even when
    // the source tree exists on the same machine.
    for (const QString& candidate : std::as_const(candidates)) {
        if (QFileInfo(candidate).isDir()) {
            return candidate;
        }
    }
    return candidates.constLast();
}

QString TextTable::fileNameFor(const QString& language)
{
    // Accepts en_US and fil_PH; en, en-US and ../en_US do not match and throw.
    static const QRegularExpression pattern(QStringLiteral("^[a-z]{2,3}_[A-Z]{2}$"));
    if (!pattern.match(language).hasMatch()) {
        throw std::invalid_argument("not a language code of the form ll_CC: " + language.toStdString());
    }
    return language + QStringLiteral(".json");
}

QString translate(const QString& key)
{
    return TextTable::instance().text(key);
}

void loadTexts(const QString& language)
{
    loadTextsFrom(TextTable::localeDirectory(), language);
}

void loadTextsFrom(const QString& directory, const QString& language)
{
    TextTable& table = TextTable::instance();
    // Cleared before the steps that can throw, so a failed load does not leave texts of the
    // previous language behind. Until replace() runs below, translate() returns the keys
    // themselves.
    table.clear();
    const QString path = QDir(directory).filePath(TextTable::fileNameFor(language));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot read translation file " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    }
    const QByteArray content = file.readAll();
    // readAll() has no error result of its own: after a failed read it returns the bytes it got so
    // far, so the file's error state must be checked before they are parsed.
    if (file.error() != QFileDevice::NoError) {
        throw std::runtime_error("cannot read translation file " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    }
    QString error;
    QHash<QString, QString> texts = TextTable::parseTexts(content, &error);
    if (!error.isEmpty()) {
        qDebug().noquote() << "translation file" << path << "is not a JSON object:" << error;
    }
    table.replace(std::move(texts));
}

QString fillPlaceholder(const QString& text, const QString& value)
{
    QString filled = text;
    // QString::replace() changes the string in place, hence the copy. Inserted text is not scanned
    // again: a value that itself contains {0} stays as it is.
    return filled.replace(QStringLiteral("{0}"), value);
}

} // namespace kavira
