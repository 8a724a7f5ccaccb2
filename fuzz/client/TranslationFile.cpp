// A translation file as the shell loads it: parsed into the text table, then looked up and filled.
#include "FuzzSupport.h"
#include "shell/TextTable.h"

using namespace kavira;
using fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QString error;
    QHash<QString, QString> texts = TextTable::parseTexts(fuzz::bytesOf(data, size), &error);
    expect(error.isEmpty() || texts.isEmpty(), "a file that does not parse gives no texts");

    // Lookups and placeholders as the window does them, through the process-wide table.
    QStringList keys;
    for (auto it = texts.cbegin(); it != texts.cend() && keys.size() < 8; ++it) {
        keys.append(it.key());
    }
    const qsizetype count = texts.size();
    TextTable::instance().replace(std::move(texts));
    expect(TextTable::instance().size() == count, "the table holds every member");
    const QString someone = QStringLiteral("someone@example.com");
    for (const QString& key : keys) {
        expect(!fillPlaceholder(translate(key), someone).contains(QStringLiteral("{0}")),
               "every placeholder is filled");
    }
    const QString missing = QStringLiteral("\x01no such key");
    expect(TextTable::instance().contains(missing) || translate(missing) == missing,
           "a missing key shows itself");
    TextTable::instance().clear();
    return 0;
}
