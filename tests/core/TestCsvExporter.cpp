// The CSV export against a real vault file. What was written is read back by Python's csv module, a
// reader this project does not write, and compared field by field with what was stored.
#include "AccountRecorders.h"
#include "VaultFixture.h"
#include "export/CsvExporter.h"
#include "shell/AppPaths.h"
#include "shell/TextTable.h"
#include "store/FolderRepository.h"
#include "support/PythonCsv.h"
#include "support/QtPrinting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

// g++ 12 reports the std::optional<QString> members of Entry, assigned after construction, as maybe
// used uninitialised inside QString's swap; they are not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

using namespace kavira;
using namespace kavira::test;

namespace {

// The fixture's user (VaultFixture::kUser).
constexpr char kUserName[] = "Alice@Example.com";

// Thirteen columns; rows are indexed by this order further down, with the title at 5 and the
// status at 12. No name holds a comma, so a parsed header row joined with commas gives this text
// again.
const QString kHeader = QStringLiteral("Folder Icon,Folder Color,Folder name,Icon,Color,Title,Login "
                                       "name,Password,URL,Note 1,Note 2,Note 3,Status");

using Row = QStringList;

// Every row of the file as Python's csv module reads it.
QList<Row> readWithPython(const QString& path)
{
    QString error;
    const std::optional<QList<Row>> rows = readCsvWithPython(path, &error);
    if (!rows) {
        // Marks the test as failed but lets it go on with an empty list, so callers must check the
        // size before they index into the rows.
        ADD_FAILURE() << error.toStdString();
        return {};
    }
    return *rows;
}

// An unreadable file gives the same empty bytes as an empty one, so a comparison of two results
// needs a check that something was read.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Everything in the folder, temporary files included, except the signed-in user's attachment folder
// that lives there too.
QStringList filesIn(const QString& directory)
{
    // Hidden names are listed because a temporary file may start with a dot. Sorting by name lets
    // the result be compared with a fixed list.
    QStringList names =
        QDir(directory).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    names.removeAll(SignedInUser::userKey(QString::fromLatin1(kUserName)));
    return names;
}

// Makes an SQL literal, with each apostrophe doubled: it's becomes 'it''s'.
QString sqlText(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Nothing at all, or the text encrypted with key.
QString sqlSecret(const std::optional<QString>& text, const QString& key)
{
    // An empty text is still encrypted and stored; only an absent value becomes NULL. The tests
    // need both, since the two are different values in the vault.
    return text ? sqlText(FieldCipher::encryptText(*text, key)) : QStringLiteral("NULL");
}

// For the columns the vault stores unencrypted, here colour and icon.
QString sqlPlain(const std::optional<QString>& text)
{
    return text ? sqlText(*text) : QStringLiteral("NULL");
}

// One PassItem row to insert. Members left as nullopt are stored as NULL. Folder 0 means no
// folder; status 1 is a live entry, 2 one in the trash and 3 one deleted for good. Colour and icon
// have defaults, so a test for absent ones must clear them.
struct Entry
{
    qint64 folderId = 0;
    int status = 1;
    std::optional<QString> title;
    std::optional<QString> login;
    std::optional<QString> password;
    std::optional<QString> url;
    std::optional<QString> other1;
    std::optional<QString> other2;
    std::optional<QString> other3;
    std::optional<QString> color = QStringLiteral("E53935");
    std::optional<QString> icon = QStringLiteral("E");
};

} // namespace

// Writes folders and entries straight into the vault's tables, runs the export with a fixed clock,
// and records the toasts and the folder handed to the opener instead of showing them.
class CsvExporterTest : public VaultFixture
{
protected:
    void SetUp() override
    {
        VaultFixture::SetUp();
        // Toasts, notices and the name "No Folder" are compared as English text, so the language
        // must be fixed first.
        loadTexts(QStringLiteral("en_US"));
        // Only the documents folder is made here. Its "Kavira" folder is left for the export to
        // create.
        QDir().mkpath(AppPaths::documentsDirectory());
        m_directory = AppPaths::documentsDirectory() + QStringLiteral("/Kavira");
        raw();
    }
    void TearDown() override
    {
        QDir(m_directory).removeRecursively();
        VaultFixture::TearDown();
    }

    // Stores the name encrypted with the fixture's password and the colour and icon as plain text,
    // and returns the new row's id for use as an entry's folder.
    qint64 addFolder(const QString& name, qint64 order, const QString& color, const QString& icon,
                     int status = 1)
    {
        raw().exec(
            QStringLiteral("INSERT INTO PassClass (PassClassName, PassClassLastUpdate, PassClassGUID, "
                           "PassClassOrder, PassClassColor, PassClassIcon, Status) VALUES "
                           "(%1, 1000.5, '%2', %3, %4, %5, %6)")
                .arg(sqlSecret(name, kPassword), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
                .arg(order)
                .arg(sqlPlain(color), sqlPlain(icon))
                .arg(status));
        return raw().lastInsertId();
    }

    // Another key than the fixture's password stores texts that the export cannot decrypt. Each
    // arg() call fills the lowest markers still open, so the calls must follow the numbering: %1
    // title, %2 folder, %3 to %9 the seven texts up to the GUID, then order, colour, icon and
    // status.
    qint64 addEntry(const Entry& entry, qint64 order, const QString& key = kPassword)
    {
        raw().exec(
            QStringLiteral("INSERT INTO PassItem (PassItemName, PassItemClassID, PassItemLoginName, "
                           "PassItemPassword, PassItemURL, PassItemOther1, PassItemOther2, "
                           "PassItemOther3, PassItemLastUpdate, PassItemGUID, PassItemOrder, "
                           "PassItemColor, PassItemIcon, Status) VALUES (%1, %2, %3, %4, %5, %6, %7, %8, "
                           "1000.5, '%9', %10, %11, %12, %13)")
                .arg(sqlSecret(entry.title, key))
                .arg(entry.folderId)
                .arg(sqlSecret(entry.login, key), sqlSecret(entry.password, key), sqlSecret(entry.url, key),
                     sqlSecret(entry.other1, key), sqlSecret(entry.other2, key), sqlSecret(entry.other3, key),
                     QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
                .arg(order)
                .arg(sqlPlain(entry.color), sqlPlain(entry.icon))
                .arg(entry.status));
        return raw().lastInsertId();
    }

    // An export at the given local time whose failure is recorded as a toast; the opener records
    // what it is handed.
    CsvExporter::Result exportAt(const QDateTime& time)
    {
        CsvExporter::Options options;
        options.feedback = &feedback;
        options.openDirectory = [this](const QUrl& directory) { opened.append(directory); };
        // The file name is made from this time, so a fixed clock makes the name predictable.
        options.now = [time] { return time; };
        return run(CsvExporter::exportAllItems(options));
    }

    QString m_directory;
    RecordingFeedback feedback;
    QList<QUrl> opened;
    // Month, day and time have single digits, so the expected name 2024-03-05_09-07-05.csv also
    // shows that each part is padded with a zero.
    const QDateTime m_time{QDate(2024, 3, 5), QTime(9, 7, 5)};
};

TEST_F(CsvExporterTest, AwkwardValuesReadBackExactly)
{
    // Three characters replace three, so the length stays 10,000 while a comma and a quote sit in
    // the middle, far from either end.
    const QString longText = QString(10000, QLatin1Char('x')).replace(5000, 3, QStringLiteral("a,\""));
    // Each value goes into all seven text columns of one entry, which puts it in the middle of a
    // row and next to copies of itself. The "empty" case is a stored empty text and not an absent
    // one, because assigning a QString gives the optional a value.
    const struct
    {
        const char* name;
        QString value;
    } cases[] = {
        {"comma", QStringLiteral("a,b")},
        {"double quote", QStringLiteral("say \"hi\"")},
        {"lone quote", QStringLiteral("\"")},
        {"CR", QStringLiteral("one\rtwo")},
        {"LF", QStringLiteral("one\ntwo")},
        {"CR LF", QStringLiteral("one\r\ntwo")},
        {"trailing line break", QStringLiteral("end\r\n")},
        {"leading and trailing spaces", QStringLiteral("  padded  ")},
        {"null typed as a title", QStringLiteral("null")},
        {"emoji", QStringLiteral("🔑 key 👩‍💻")},
        {"Japanese", QStringLiteral("日本語のパスワード")},
        {"10,000 characters", longText},
        {"empty", QString()},
        {"semicolon and tab", QStringLiteral("a;b\tc")},
    };
    // The folder's name holds a comma, quotes and a line break as well, and it is repeated on each
    // row.
    const qint64 folder =
        addFolder(QStringLiteral("Work, \"old\"\r\nstuff"), 3, QStringLiteral("1E88E5"), QStringLiteral("W"));
    // Growing orders keep the entries in the order of the cases, so case i is found at rows[i +
    // 1], after the header.
    qint64 order = 1;
    for (const auto& c : cases) {
        Entry entry;
        entry.folderId = folder;
        entry.title = c.value;
        entry.login = c.value;
        entry.password = c.value;
        entry.url = c.value;
        entry.other1 = c.value;
        entry.other2 = c.value;
        entry.other3 = c.value;
        entry.icon = QStringLiteral("🔑");
        addEntry(entry, order++);
    }

    const CsvExporter::Result result = exportAt(m_time);
    ASSERT_TRUE(result.path) << result.failure.toStdString();
    const QList<Row> rows = readWithPython(*result.path);
    // An ASSERT, since the loop below indexes into the rows. It also catches a line break in a
    // value that was read as the end of a row.
    ASSERT_EQ(rows.size(), static_cast<qsizetype>(std::size(cases)) + 1);
    EXPECT_EQ(rows[0].join(QLatin1Char(',')), kHeader);
    for (qsizetype i = 0; i < static_cast<qsizetype>(std::size(cases)); ++i) {
        const QString& value = cases[i].value;
        // The folder's three columns, the entry's icon and colour, the value seven times, and an
        // empty status because the entry is live.
        const Row expected{QStringLiteral("W"),
                           QStringLiteral("1E88E5"),
                           QStringLiteral("Work, \"old\"\r\nstuff"),
                           QStringLiteral("🔑"),
                           QStringLiteral("E53935"),
                           value,
                           value,
                           value,
                           value,
                           value,
                           value,
                           value,
                           QString()};
        EXPECT_EQ(rows[i + 1], expected) << cases[i].name;
    }
}

TEST_F(CsvExporterTest, FieldsAreQuotedOnlyWhenTheyMustBeAndRowsEndWithCrLf)
{
    const qint64 folder = addFolder(QStringLiteral("Bank"), 3, QStringLiteral("43A047"), QStringLiteral("B"));
    Entry plain;
    plain.folderId = folder;
    // Spaces at either end do not call for quotes; the expected text has them bare.
    plain.title = QStringLiteral(" Savings ");
    plain.login = QStringLiteral("me");
    plain.password = QStringLiteral("p,w");
    plain.url = QStringLiteral("https://bank.example");
    plain.other1 = QStringLiteral("say \"hi\"");
    plain.other2 = QStringLiteral("line\nbreak");
    // A stored empty text, which must look the same in the file as the texts that were never
    // stored in the second entry.
    plain.other3 = QString();
    addEntry(plain, 1);
    // No colour and no icon are absent values; a secret text that was never stored reads as empty.
    Entry sparse;
    sparse.folderId = folder;
    sparse.color = std::nullopt;
    sparse.icon = std::nullopt;
    addEntry(sparse, 2);

    const CsvExporter::Result result = exportAt(m_time);
    ASSERT_TRUE(result.path) << result.failure.toStdString();
    // Only the fields with a comma, a quote or a line break are quoted, and quotes inside are
    // doubled. In the last row, five fields are followed by eight commas, for eight empty fields:
    // title, login name, password, URL, three notes and status. CR LF stands between rows, so the
    // last one has none.
    const QByteArray expected =
        (kHeader + QStringLiteral("\r\n") +
         QStringLiteral("B,43A047,Bank,E,E53935, Savings ,me,\"p,w\",https://bank.example,"
                        "\"say \"\"hi\"\"\",\"line\nbreak\",,\r\n") +
         QStringLiteral("B,43A047,Bank,null,null,,,,,,,,"))
            .toUtf8();
    EXPECT_EQ(contentOf(*result.path).toStdString(), expected.toStdString());
}

// No entries is not a failure: the export still gives a path, and the file holds the header.
TEST_F(CsvExporterTest, AnEmptyVaultGivesTheHeaderRowAloneWithoutALineBreak)
{
    const CsvExporter::Result result = exportAt(m_time);
    ASSERT_TRUE(result.path) << result.failure.toStdString();
    EXPECT_EQ(contentOf(*result.path), kHeader.toUtf8()); // no byte-order mark, no CR LF at the end
}

TEST_F(CsvExporterTest, EntriesAreGroupedByFolderInListOrderWithTrashedEntriesInTheirOwnFolder)
{
    // Folder orders make Personal come before Work whatever their ids.
    const qint64 work = addFolder(QStringLiteral("Work"), 9, QStringLiteral("1E88E5"), QStringLiteral("W"));
    // Personal gets the later id but the smaller order, 4 against 9, so sorting by id would put
    // the folders the wrong way round.
    const qint64 personal =
        addFolder(QStringLiteral("Personal"), 4, QStringLiteral("8E24AA"), QStringLiteral("P"));
    // Status 3 marks the folder as deleted; its row is still in the table, and so is the entry
    // placed in it below.
    const qint64 gone =
        addFolder(QStringLiteral("Gone"), 5, QStringLiteral("000000"), QStringLiteral("G"), 3);
    const auto entry = [](qint64 folder, const QString& title, int status = 1) {
        Entry e;
        e.folderId = folder;
        e.title = title;
        e.status = status;
        return e;
    };
    // Stored before "work first" but with the larger order, so within a folder too the order
    // column must decide and not the order of insertion.
    addEntry(entry(work, QStringLiteral("work second")), 2);
    addEntry(entry(work, QStringLiteral("work first")), 1);
    addEntry(entry(work, QStringLiteral("work trashed"), 2), 3);
    addEntry(entry(personal, QStringLiteral("personal")), 1);
    addEntry(entry(0, QStringLiteral("loose")), 1);
    // This entry and the next two must not be exported: one lies in a deleted folder, one names a
    // folder id that does not exist, and one has status 3 itself. Eight entries are stored and
    // five come out.
    addEntry(entry(gone, QStringLiteral("of a deleted folder")), 1);
    addEntry(entry(4242, QStringLiteral("of no folder at all")), 1);
    addEntry(entry(work, QStringLiteral("deleted for good"), 3), 4);

    const CsvExporter::Result result = exportAt(m_time);
    ASSERT_TRUE(result.path) << result.failure.toStdString();
    const QList<Row> rows = readWithPython(*result.path);
    QList<Row> summary;
    for (const Row& row : rows.mid(1)) {
        // Keeps folder icon, folder colour, folder name, title and status, the columns that show
        // where an entry was placed.
        summary.append(Row{row[0], row[1], row[2], row[5], row[12]});
    }
    // The entry without a folder comes first, with "null" for the icon and colour it has no folder
    // to take from. The trashed entry stays with Work, in its place by order, and is told apart
    // only by "Trash" in the last column.
    const QList<Row> expected{
        {"null", "null", "No Folder", "loose", ""},       {"P", "8E24AA", "Personal", "personal", ""},
        {"W", "1E88E5", "Work", "work first", ""},        {"W", "1E88E5", "Work", "work second", ""},
        {"W", "1E88E5", "Work", "work trashed", "Trash"},
    };
    EXPECT_EQ(summary, expected);
}

TEST_F(CsvExporterTest, AnnouncesTheFileOnlyOnceItIsWholeAndHandsOnlyTheFolderToTheOpener)
{
    Entry entry;
    entry.title = QStringLiteral("mail");
    // Long and easy to recognise, so the file's contents at the announcement can be checked for
    // the whole password.
    entry.password = QString(4000, QLatin1Char('s'));
    addEntry(entry, 1);
    EventRecorder<BusyNotice> busy;
    EventRecorder<DoneNotice> done;
    // What the file holds at the moment each listener hears of it.
    QStringList order;
    QByteArray seenAtFinish;
    // The subscriptions are declared after the variables their handlers write to, so they are
    // destroyed first and no handler outlives what it captured.
    QObject receiver;
    const Subscription s1 = EventBus::instance().subscribe<BusyNotice>(
        &receiver, [&](const BusyNotice& e) { order.append(QStringLiteral("busy:") + e.text); });
    // Reads the file inside the handler, because reading it after the export would not show
    // whether it was whole when it was announced.
    const Subscription s2 =
        EventBus::instance().subscribe<ExportFinished>(&receiver, [&](const ExportFinished& e) {
            order.append(QStringLiteral("finished"));
            seenAtFinish = contentOf(e.filePath);
        });
    const Subscription s3 = EventBus::instance().subscribe<DoneNotice>(
        &receiver, [&](const DoneNotice& e) { order.append(QStringLiteral("done:") + e.text); });

    const CsvExporter::Result result = exportAt(m_time);
    ASSERT_TRUE(result.path) << result.failure.toStdString();
    // Lets notices still waiting in the event loop arrive before their order is compared.
    drainEvents();
    EXPECT_EQ(*result.path, m_directory + QStringLiteral("/2024-03-05_09-07-05.csv"));
    EXPECT_EQ(order, (QStringList{QStringLiteral("busy:Export all items..."), QStringLiteral("finished"),
                                  QStringLiteral("done:Export completed.")}));
    // Two failed reads would be equal too, so the next line makes sure that the password really
    // was read.
    EXPECT_EQ(seenAtFinish, contentOf(*result.path));
    EXPECT_TRUE(seenAtFinish.contains(QByteArray(4000, 's')));
    ASSERT_EQ(opened.size(), 1);
    // The opener gets the folder and not the file, which would open the passwords in some other
    // program.
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(m_directory));
    EXPECT_TRUE(QFileInfo(opened[0].toLocalFile()).isDir());
    EXPECT_TRUE(feedback.toasts.isEmpty()) << feedback.toasts.join(QLatin1Char('|')).toStdString();
}

// Runs two exports with nothing masked out and then checks the mode and that one file is left.
TEST_F(CsvExporterTest, TheFileIsPrivateToItsOwnerWhateverTheUmask)
{
    Entry entry;
    entry.password = QStringLiteral("secret");
    addEntry(entry, 1);
    // With a umask of 0, a file created in the usual way would get 0666, so 0600 can come only
    // from the export itself. The old value is put back before the first ASSERT, which could
    // otherwise leave the test with the umask still at 0.
    const mode_t previous = ::umask(0);
    const CsvExporter::Result result = exportAt(m_time);
    // A second export in the same second replaces the first file, which stays private too.
    const CsvExporter::Result again = exportAt(m_time);
    ::umask(previous);
    ASSERT_TRUE(result.path) << result.failure.toStdString();
    ASSERT_TRUE(again.path) << again.failure.toStdString();
    EXPECT_EQ(*again.path, *result.path);
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(*result.path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // One name only: the second export took the place of the first, and no temporary file stayed
    // beside it.
    EXPECT_EQ(filesIn(m_directory), QStringList{QStringLiteral("2024-03-05_09-07-05.csv")});
}

TEST_F(CsvExporterTest, ExportsInDifferentSecondsGiveTwoFiles)
{
    const CsvExporter::Result first = exportAt(m_time);
    // One second later is enough for another name, since the name goes down to seconds.
    const CsvExporter::Result second = exportAt(m_time.addSecs(1));
    ASSERT_TRUE(first.path && second.path);
    EXPECT_EQ(filesIn(m_directory), (QStringList{QStringLiteral("2024-03-05_09-07-05.csv"),
                                                 QStringLiteral("2024-03-05_09-07-06.csv")}));
    // Midnight rolls every part over; the year keeps its own width.
    const CsvExporter::Result late = exportAt(QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59)));
    ASSERT_TRUE(late.path);
    EXPECT_EQ(QFileInfo(*late.path).fileName(), QStringLiteral("2023-12-31_23-59-59.csv"));
}

// Ignores SIGXFSZ and limits the size of every file this process writes, for one scope: a write
// that goes beyond it fails with EFBIG, as a full disk would fail it (root ignores permissions, so
// this is how a test run as root makes a write fail).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Must come before the limit is lowered. The default action of SIGXFSZ ends the process,
        // and the failing write would never return its error.
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit limit = m_previous;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can
        // raise the soft one again without special rights.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undoes the steps in reverse: the signal is ignored until the limit is back up.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    // A copy would put the old limit and handler back a second time, at the end of its own scope.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = nullptr;
};

// Runs the export against one obstacle at a time and expects the same picture each time: a reason
// in the result and in one error toast, no finish or done notice, nothing opened, and the export
// folder as it was.
TEST_F(CsvExporterTest, AFailedExportAnnouncesNothingAndLeavesNoFile)
{
    const QString stamp = QStringLiteral("2024-03-05_09-07-05.csv");
    const struct
    {
        const char* name;
        // Puts the obstacle in place. It runs after the vault's rows and the export folder have
        // been cleared, so each case starts from nothing.
        std::function<void()> arrange;
        const char* reason; // part of the toast
    } cases[] = {
        {"export folder cannot be created",
         [this] {
             // A plain file under the export folder's name, so the folder cannot be made.
             QFile blocker(m_directory);
             ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
         },
         "cannot create the folder"},
        {"the file's name is taken by a folder",
         [this, stamp] { ASSERT_TRUE(QDir().mkpath(m_directory + QLatin1Char('/') + stamp)); },
         "cannot write"},
        {"an entry's password does not decrypt",
         [this] {
             // A readable entry comes first, so the failure is met after one entry has already
             // decrypted. The export must give up as a whole and not leave out the bad entry.
             Entry entry;
             entry.title = QStringLiteral("fine");
             addEntry(entry, 1);
             entry.password = QStringLiteral("from elsewhere");
             addEntry(entry, 2, QStringLiteral("another key"));
         },
         "do not decrypt"},
        {"a folder name does not decrypt",
         [this] {
             // The folder is stored under the right key and its name is then replaced by one under
             // another key, because addFolder has no parameter for the key.
             const qint64 folder =
                 addFolder(QStringLiteral("x"), 3, QStringLiteral("000000"), QStringLiteral("X"));
             raw().exec(QStringLiteral("UPDATE PassClass SET PassClassName = %1 WHERE PassClassID = %2")
                            .arg(sqlSecret(QStringLiteral("Work"), QStringLiteral("another key")))
                            .arg(folder));
             Entry entry;
             entry.folderId = folder;
             addEntry(entry, 1);
         },
         "does not decrypt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have left a folder or, as the first one does, a plain file in its
        // place; the two calls deal with one each.
        QDir(m_directory).removeRecursively();
        QFile::remove(m_directory);
        raw().exec(QStringLiteral("DELETE FROM PassItem; DELETE FROM PassClass;"));
        c.arrange();
        // Taken after the obstacle is in place: in the second case the folder that bears the
        // file's name is there already and must still be there afterwards.
        const QStringList before = QFileInfo(m_directory).isDir() ? filesIn(m_directory) : QStringList();
        feedback.toasts.clear();
        opened.clear();
        // New recorders for each round, so the counts below belong to this export alone.
        EventRecorder<BusyNotice> busy;
        EventRecorder<ExportFinished> finished;
        EventRecorder<DoneNotice> done;

        const CsvExporter::Result result = exportAt(m_time);

        EXPECT_FALSE(result.path);
        EXPECT_TRUE(result.failure.contains(QString::fromLatin1(c.reason))) << result.failure.toStdString();
        // The busy notice goes out before the outcome is known, so a failed export has sent it
        // once too.
        EXPECT_EQ(busy.received().size(), 1u);
        EXPECT_TRUE(finished.received().empty());
        EXPECT_TRUE(done.received().empty());
        EXPECT_TRUE(opened.isEmpty());
        // The toast carries the same reason as the result, after a fixed beginning, and there is
        // only one toast.
        EXPECT_EQ(feedback.toasts, QStringList{QStringLiteral("error:Export failed: ") + result.failure});
        EXPECT_EQ(QFileInfo(m_directory).isDir() ? filesIn(m_directory) : QStringList(), before);
    }
}

TEST_F(CsvExporterTest, AWriteThatFailsMidwayLeavesNoFileAndAnnouncesNothing)
{
    // A folder with a long name repeated on every row makes the file far larger than the vault file.
    const qint64 folder =
        addFolder(QString(10000, QLatin1Char('n')), 3, QStringLiteral("000000"), QStringLiteral("N"));
    // Sixty rows with a folder name of 10,000 characters make at least 600,000 bytes, well over
    // the limit of 262,144. The vault stores the name once, so its own file stays small.
    for (int i = 1; i <= 60; ++i) {
        Entry entry;
        entry.folderId = folder;
        entry.title = QStringLiteral("entry %1").arg(i);
        addEntry(entry, i);
    }
    // The listing's renumbering has written what it writes before the limit starts.
    run(FolderRepository::listFolders());
    // Made before the limit, so the folder exists whatever the export does and the check for
    // leftovers looks into a real folder.
    QDir().mkpath(m_directory);
    EventRecorder<ExportFinished> finished;
    EventRecorder<DoneNotice> done;
    CsvExporter::Result result;
    {
        // The limit holds for each file the process writes, so it covers the export alone and ends
        // with this block, before the checks and the second export.
        const FileSizeLimit limit(256 * 1024);
        result = exportAt(m_time);
    }
    EXPECT_FALSE(result.path);
    EXPECT_TRUE(result.failure.contains(QStringLiteral("cannot write"))) << result.failure.toStdString();
    EXPECT_TRUE(finished.received().empty());
    EXPECT_TRUE(done.received().empty());
    // Neither the half-written file nor a temporary one may remain, since either would hold
    // decrypted entries.
    EXPECT_EQ(filesIn(m_directory), QStringList());
    EXPECT_EQ(feedback.toasts.size(), 1);

    // Without the limit the same vault exports.
    const CsvExporter::Result retry = exportAt(m_time);
    ASSERT_TRUE(retry.path) << retry.failure.toStdString();
    // Shows that the file really is larger than the limit, so the failure above came from a write
    // that was cut off and not from something else.
    EXPECT_GT(QFileInfo(*retry.path).size(), 256 * 1024);
}
