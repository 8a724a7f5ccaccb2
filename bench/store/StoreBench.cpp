// Vault store benchmark.
//
// A vault with one folder of 10,000 entries, seven encrypted texts each. Prints
//  (a) the time of ItemRepository::listItems on that folder against the time of the same 70,000
//      field decryptions done with straight OpenSSL EVP calls (SHA-384 key derivation, Base64
//      decode, AES-256-CBC decrypt, per field), both measured in this run, and their ratio
//      (target <= 1.2). The listing derives the key once and keeps the key schedule for all of its
//      fields (FieldCipher::Decryptor), so a second reference does the same with OpenSSL: its ratio
//      shows what the listing costs beyond the decryptions themselves;
//  (b) the longest gap between ticks of a 1 ms timer on the UI thread while a listing runs, i.e.
//      the longest stretch the UI thread was blocked (target <= 16 ms).
// Runs in a temporary HOME; nothing of the user's files is touched.

#include "protect/FieldCipher.h"
#include "session/AppState.h"
#include "shell/Preferences.h"
#include "store/ItemRepository.h"
#include "store/RowSql.h"
#include "store/VaultDatabase.h"
#include "support/BenchVault.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <openssl/evp.h>
#include <vector>

using namespace kavira;

namespace {

constexpr int kEntries = 10000;
constexpr int kRepeats = 7;
const QString kPassword = QStringLiteral("benchmark master password");

template <class T> T await(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// CPU time of the whole process (all threads), in ms: unlike wall time, not stretched by other
// programs competing for the cores.
double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double fastest(const std::vector<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}

// Ticks a 1 ms timer on the calling thread and keeps the longest gap between two ticks.
class GapMeter
{
public:
    GapMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, static_cast<double>(m_sinceTick.nsecsElapsed()) / 1e6);
            m_sinceTick.restart();
        });
        m_timer.start();
        m_sinceTick.start();
    }
    // Keeps ticking for ms more (the tick after a result arrived closes the last gap), then stops.
    void finish(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
        m_timer.stop();
    }
    double longest() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    double m_longest = 0;
};

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Where the listing's time goes, in CPU time of the worker thread: the query alone, and
// FieldCipher::decryptText alone on the same 70,000 stored texts.
struct Breakdown
{
    double queryMs = 0;
    double cipherMs = 0;
};

Breakdown listingBreakdown(qint64 folder)
{
    const VaultHandle vault = await(VaultDatabase::instance().vault());
    auto job = [folder](SqlConnection& db) {
        double start = threadCpuMs();
        const QList<SqlRow> rows = db.query(
            QStringLiteral(
                "SELECT PassItemID, PassItemClassID, PassItemOrder, PassItemName, PassItemGUID, "
                "PassItemColor, PassItemIcon, PassItemLastUpdate, PassItemLoginName, PassItemPassword, "
                "PassItemURL, PassItemOther1, PassItemOther2, PassItemOther3, Status FROM PassItem WHERE "
                "PassItemClassID = ? and Status = 1"),
            {folder});
        Breakdown result;
        result.queryMs = threadCpuMs() - start;
        std::vector<QString> texts;
        for (const SqlRow& row : rows) {
            for (const char* column : {"PassItemName", "PassItemLoginName", "PassItemPassword", "PassItemURL",
                                       "PassItemOther1", "PassItemOther2", "PassItemOther3"}) {
                texts.push_back(row.value(QLatin1String(column)).toString());
            }
        }
        qsizetype characters = 0;
        start = threadCpuMs();
        for (const QString& text : texts) {
            characters += FieldCipher::decryptText(text, kPassword).size();
        }
        result.cipherMs = threadCpuMs() - start;
        return characters > 0 ? result : Breakdown{};
    };
    return await(vault.run(std::move(job)));
}

// The stored ciphertexts of the seven encrypted columns, read back as they are.
std::vector<QByteArray> storedCiphertexts(qint64 folder)
{
    const VaultHandle vault = await(VaultDatabase::instance().vault());
    auto job = [folder](SqlConnection& db) {
        std::vector<QByteArray> fields;
        const QList<SqlRow> rows = db.query(
            QStringLiteral(
                "SELECT PassItemName, PassItemLoginName, PassItemPassword, PassItemURL, PassItemOther1, "
                "PassItemOther2, PassItemOther3 FROM PassItem WHERE PassItemClassID = ?"),
            {folder});
        for (const SqlRow& row : rows) {
            for (const char* column : {"PassItemName", "PassItemLoginName", "PassItemPassword", "PassItemURL",
                                       "PassItemOther1", "PassItemOther2", "PassItemOther3"}) {
                fields.push_back(row.value(QLatin1String(column)).toString().toLatin1());
            }
        }
        return fields;
    };
    return await(vault.run(std::move(job)));
}

// The reference: per field, SHA-384 of the password, Base64 decode, AES-256-CBC decrypt.
std::size_t rawDecryptAll(const std::vector<QByteArray>& fields, const QByteArray& password)
{
    std::size_t plainBytes = 0;
    std::array<unsigned char, 48> digest{};
    std::vector<unsigned char> decoded(512);
    std::vector<unsigned char> plain(512);
    for (const QByteArray& field : fields) {
        unsigned int digestLength = 0;
        EVP_Digest(password.constData(), static_cast<size_t>(password.size()), digest.data(), &digestLength,
                   EVP_sha384(), nullptr);
        int length =
            EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(field.constData()),
                            static_cast<int>(field.size()));
        length -= static_cast<int>(std::count(field.end() - 2, field.end(), '='));
        EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
        EVP_DecryptInit_ex(context, EVP_aes_256_cbc(), nullptr, digest.data(), digest.data() + 32);
        int written = 0;
        int finalWritten = 0;
        EVP_DecryptUpdate(context, plain.data(), &written, decoded.data(), length);
        if (EVP_DecryptFinal_ex(context, plain.data() + written, &finalWritten) != 1) {
            std::fprintf(stderr, "raw decryption failed\n");
            std::exit(1);
        }
        EVP_CIPHER_CTX_free(context);
        plainBytes += static_cast<std::size_t>(written + finalWritten);
    }
    return plainBytes;
}

// The same with the key derived and expanded once, the IV set again per field: what the listing's
// decryptor does, in straight OpenSSL.
std::size_t rawDecryptAllOneKey(const std::vector<QByteArray>& fields, const QByteArray& password)
{
    std::size_t plainBytes = 0;
    std::array<unsigned char, 48> digest{};
    std::vector<unsigned char> decoded(512);
    std::vector<unsigned char> plain(512);
    unsigned int digestLength = 0;
    EVP_Digest(password.constData(), static_cast<size_t>(password.size()), digest.data(), &digestLength,
               EVP_sha384(), nullptr);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(context, EVP_aes_256_cbc(), nullptr, digest.data(), digest.data() + 32);
    for (const QByteArray& field : fields) {
        int length =
            EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(field.constData()),
                            static_cast<int>(field.size()));
        length -= static_cast<int>(std::count(field.end() - 2, field.end(), '='));
        EVP_DecryptInit_ex(context, nullptr, nullptr, nullptr, digest.data() + 32);
        int written = 0;
        int finalWritten = 0;
        EVP_DecryptUpdate(context, plain.data(), &written, decoded.data(), length);
        if (EVP_DecryptFinal_ex(context, plain.data() + written, &finalWritten) != 1) {
            std::fprintf(stderr, "raw decryption failed\n");
            std::exit(1);
        }
        plainBytes += static_cast<std::size_t>(written + finalWritten);
    }
    EVP_CIPHER_CTX_free(context);
    return plainBytes;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!home.isValid()) {
        return 2;
    }
    const QByteArray path = home.path().toUtf8();
    setenv("HOME", path.constData(), 1);
    setenv("XDG_DATA_HOME", (path + "/.local/share").constData(), 1);
    setenv("XDG_CONFIG_HOME", (path + "/.config").constData(), 1);
    unsetenv("XDG_DOCUMENTS_DIR");
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kavira"));
    QCoreApplication::setApplicationName(QStringLiteral("kavira-bench"));

    const QString user = QStringLiteral("bench@example.com");
    AppState::instance().setCurrentUser(CurrentUser(user, kPassword, QString()));
    Preferences::instance().setLastUserName(user);

    QElapsedTimer clock;
    clock.start();
    const qint64 folder = test::fillBenchVault(kEntries, kPassword);
    std::printf("vault: %d entries x 7 encrypted fields written in %.0f ms\n", kEntries,
                static_cast<double>(clock.elapsed()));

    // Warm-up, and a check that the listing sees them all.
    const QList<VaultItem> warm = await(ItemRepository::listItems(folder));
    if (warm.size() != kEntries || warm.last().other1 != test::benchText("note one", kEntries - 1, 60)) {
        std::fprintf(stderr, "listing returned %lld entries\n", static_cast<long long>(warm.size()));
        return 1;
    }

    // (a) listItems vs the raw decryptions, alternating, median of kRepeats each.
    const std::vector<QByteArray> fields = storedCiphertexts(folder);
    const QByteArray password = kPassword.toUtf8();
    std::vector<double> listing;
    std::vector<double> reference;
    std::vector<double> listingCpu;
    std::vector<double> referenceCpu;
    std::vector<double> oneKey;
    for (int r = 0; r < kRepeats; ++r) {
        double cpu = processCpuMs();
        clock.restart();
        const QList<VaultItem> items = await(ItemRepository::listItems(folder));
        listing.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        listingCpu.push_back(processCpuMs() - cpu);
        cpu = processCpuMs();
        clock.restart();
        const std::size_t bytes = rawDecryptAll(fields, password);
        reference.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        referenceCpu.push_back(processCpuMs() - cpu);
        clock.restart();
        const std::size_t oneKeyBytes = rawDecryptAllOneKey(fields, password);
        oneKey.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        if (items.size() != kEntries || bytes == 0 || oneKeyBytes != bytes) {
            return 1;
        }
    }
    std::vector<double> queryOnly;
    std::vector<double> cipherOnly;
    for (int r = 0; r < kRepeats; ++r) {
        const Breakdown b = listingBreakdown(folder);
        queryOnly.push_back(b.queryMs);
        cipherOnly.push_back(b.cipherMs);
    }
    // The fastest run of each: the least disturbed by other work on the machine.
    const double listingMs = fastest(listing);
    const double referenceMs = fastest(reference);
    std::printf("(a) listItems of %d entries: %.1f ms; raw OpenSSL, %zu field decryptions: %.1f ms; "
                "ratio %.2f (target <= 1.2)  [fastest of %d; medians %.1f / %.1f ms, ratio %.2f]\n",
                kEntries, listingMs, fields.size(), referenceMs, listingMs / referenceMs, kRepeats,
                median(listing), median(reference), median(listing) / median(reference));
    std::printf(
        "    raw OpenSSL with the key derived once, as the listing does: %.1f ms; listItems against it: "
        "%.2f\n",
        fastest(oneKey), listingMs / fastest(oneKey));
    std::printf("    CPU time (all threads): listItems %.1f ms, raw %.1f ms, ratio %.2f\n",
                fastest(listingCpu), fastest(referenceCpu), fastest(listingCpu) / fastest(referenceCpu));
    std::printf("    CPU time, parts timed alone: the query %.1f ms (%.2f of raw), FieldCipher::decryptText "
                "of the same "
                "fields %.1f ms (%.2f of raw)\n",
                fastest(queryOnly), fastest(queryOnly) / fastest(referenceCpu), fastest(cipherOnly),
                fastest(cipherOnly) / fastest(referenceCpu));

    // (b) The longest gap between 1 ms timer ticks on this (UI) thread during a listing, and, as
    // the machine's own noise, during an equally long idle stretch.
    double longestGap = 0;
    double idleGap = 0;
    for (int r = 0; r < kRepeats; ++r) {
        for (const bool listingRuns : {true, false}) {
            GapMeter meter;
            if (listingRuns) {
                const QList<VaultItem> items = await(ItemRepository::listItems(folder));
                meter.finish(5);
                longestGap = std::max(longestGap, meter.longest());
                if (items.size() != kEntries) {
                    return 1;
                }
            } else {
                meter.finish(static_cast<int>(listingMs) + 5);
                idleGap = std::max(idleGap, meter.longest());
            }
        }
    }
    std::printf("(b) longest UI-thread stretch without a 1 ms tick during listItems (worst of %d runs): "
                "%.1f ms (target <= 16 ms); the same on an idle UI thread: %.1f ms\n",
                kRepeats, longestGap, idleGap);

    await(VaultDatabase::instance().deleteVaultFile());
    return 0;
}
