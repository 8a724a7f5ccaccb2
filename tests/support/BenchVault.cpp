/*
 * Generates predictable entries and writes them through SQL, without going through any user
 * interface. fillBenchVault() blocks until the vault handle is there, hands it one job and blocks
 * again for the result; inside the job a single transaction covers the folder and its entries.
 */
#include "support/BenchVault.h"

#include "protect/FieldCipher.h"
#include "store/RowSql.h"
#include "store/SqlConnection.h"
#include "store/VaultDatabase.h"
#include "store/VaultItem.h"

#include <QDateTime>
#include <QUuid>
#include <qcoro/qcorotask.h>

namespace kavira::test {

QString benchText(const char* what, int i, int length)
{
    // Pads but does not cut: "title 7 " has 8 characters and gets 12 more for length 20, while a
    // prefix already longer than length comes back whole.
    QString value = QStringLiteral("%1 %2 ").arg(QLatin1String(what)).arg(i);
    while (value.size() < length) {
        value += QLatin1Char('x');
    }
    return value;
}

qint64 fillBenchVault(int entries, const QString& masterPassword)
{
    const VaultHandle vault = QCoro::waitFor(VaultDatabase::instance().vault());
    // Captures by value, so the job keeps its own count and password after it is moved into run().
    auto job = [entries, masterPassword](SqlConnection& db) {
        return db.transaction([&] {
            db.execute(
                QStringLiteral("INSERT INTO PassClass (PassClassGUID, PassClassName, PassClassLastUpdate, "
                               "PassClassOrder, PassClassColor, PassClassIcon, Status) VALUES (?, ?, "
                               "1700000000.0, 3, '42A5F5', 'B', 1)"),
                {QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                 FieldCipher::encryptText(QStringLiteral("Bench"), masterPassword)});
            // Takes the highest id for the folder just inserted, which relies on ids growing with
            // each insert.
            const qint64 folder = db.query(QStringLiteral("SELECT max(PassClassID) AS id FROM PassClass"))
                                      .first()
                                      .value(QStringLiteral("id"))
                                      .toLongLong();
            for (int i = 0; i < entries; ++i) {
                VaultItem item;
                item.folderId = folder;
                item.order = i + 1;
                item.name = benchText("title", i, 20);
                item.loginName = benchText("user", i, 24);
                item.password = benchText("password", i, 18);
                item.url = benchText("https://example.org/login", i, 40);
                item.other1 = benchText("note one", i, 60);
                item.other2 = benchText("note two", i, 30);
                item.other3 = benchText("note three", i, 12);
                // The folder's id in the GUID: several bench folders can share one vault.
                item.guid = QStringLiteral("00000000-0000-4000-%1-%2")
                                .arg(0x8000 + folder % 0x1000, 4, 16)
                                .arg(i, 12, 10, QLatin1Char('0'));
                item.color = QStringLiteral("42A5F5");
                item.icon = QStringLiteral("T");
                // Same base time as the folder's stamp above, in milliseconds instead of seconds.
                item.lastUpdate = QDateTime::fromMSecsSinceEpoch(1700000000000 + i);
                const RowSql insert =
                    RowSql::insertOrReplace(QStringLiteral("PassItem"), item.toRow(masterPassword));
                db.insert(insert.sql, insert.params);
            }
            return folder;
        });
    };
    return QCoro::waitFor(vault.run(std::move(job)));
}

} // namespace kavira::test
