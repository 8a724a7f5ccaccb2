// Passes against a server that misbehaves: a proxy in front of the real service answers chosen
// requests itself (downloads that never end, trickle, stop short, lie about their length, carry a
// page of HTML, random bytes, a compressed bomb or another vault's file; stamps and fetch replies
// that never end or trickle). The pass ends in time with a clear failure, puts nothing broken in
// place (the old picture and its row stay as they were), and a later pass through the good
// service brings everything. A server whose account ids are not UUIDs still serves downloads.
#include "HostileServer.h"
#include "OpenFileWatch.h"
#include "SyncWorld.h"
#include "attachments/AttachmentStore.h"
#include "protect/FieldCipher.h"
#include "server/ApiClient.h"
#include "server/ApiTransport.h"
#include "server/DownloadClient.h"
#include "server/ServiceConfig.h"
#include "session/AppState.h"
#include "shell/LocaleKeys.h"
#include "shell/TextTable.h"
#include "store/ItemRepository.h"
#include "store/SyncTrigger.h"
#include "support/EventRecorder.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <chrono>
#include <memory>

using namespace kavira;
using namespace kavira::test;
using namespace std::chrono_literals;

namespace {

const QString kDone = QStringLiteral("Sync complete.");
constexpr qint64 kMiB = 1024 * 1024;
// Short for the tests, yet long enough for an honest exchange on a busy machine.
constexpr std::chrono::milliseconds kShortDeadline{2000};
const QByteArray kBinary = "application/octet-stream";
const QByteArray kJson = "application/json; charset=utf-8";

// What a failed pass shows: "sync_failed" around the reason.
QString failed(const QString& reason)
{
    return fillPlaceholder(translate(LocaleKey::SyncFailed), reason);
}

QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

VaultItem entry(const QString& title)
{
    VaultItem item;
    item.folderId = 0;
    item.name = title;
    item.password = QStringLiteral("pw of ") + title;
    return item;
}

QString guidOfItem(const Machine& m, qint64 id)
{
    return RawDb(m.databasePath())
        .scalar(QStringLiteral("SELECT PassItemGUID FROM PassItem WHERE PassItemID = %1").arg(id))
        .toString();
}

QStringList partFiles(const Machine& m)
{
    return QDir(m.userDirectory()).entryList({QStringLiteral("*.part*")}, QDir::Files);
}

} // namespace

class HostileServerPasses : public SyncWorld
{
protected:
    void SetUp() override
    {
        SyncWorld::SetUp();
        if (IsSkipped()) {
            return;
        }
        proxy = std::make_unique<HostileServer>();
        proxy->forwardTo(service.baseUrl());
        ServiceConfig::install(ServiceConfig::fromValues(proxy->baseUrl(), service.secret()));
    }
    void TearDown() override
    {
        ApiClient::instance().resetLimits();
        DownloadClient::instance().resetLimits();
        SyncWorld::TearDown();
        proxy.reset();
    }

    std::unique_ptr<HostileServer> proxy;
};

TEST_F(HostileServerPasses, NoBrokenDownloadReplacesAPictureAndTheNextGoodPassBringsIt)
{
    Machine& a = addMachine("A");
    Machine& b = addMachine("B");
    SyncTrigger::install(nullptr); // passes only where the test runs them
    use(a);
    const qint64 id = run(ItemRepository::createItem(entry("Photo"), randomBytes(30000, 1), std::nullopt));
    const QString guid = guidOfItem(a, id);
    ASSERT_EQ(sync(a), kDone);
    ASSERT_EQ(sync(b), kDone);

    // A replaces the picture; from now on B's plan has a download for it.
    use(a);
    const QByteArray newer = randomBytes(50000, 2);
    VaultItem edited = *run(ItemRepository::getItem(id));
    edited.imageTime = QDateTime::currentDateTime();
    run(ItemRepository::editItem(edited, newer, std::nullopt));
    ASSERT_EQ(sync(a), kDone);
    const QByteArray goodFile = service.heldFiles(serviceUserGuid()).value(guid + QStringLiteral("_i.l"));
    ASSERT_EQ(FieldCipher::decryptBytes(goodFile, kPassword), newer);

    const AttachmentCopy before = snapshot(b).value(guid).attachments.value(QStringLiteral("_i.l"));
    ASSERT_EQ(before.flag, 1);
    ASSERT_EQ(FieldCipher::decryptBytes(before.bytes, kPassword), randomBytes(30000, 1));

    const QString unreadable = failed(translate(LocaleKey::ReplyUnreadable));
    QByteArray html = "<!DOCTYPE html><html><body>Service under maintenance</body></html>\n";
    HostileReply otherVault = HostileReply::plain(kBinary, FieldCipher::encryptBytes(newer, "another vault"));
    const struct
    {
        const char* name;
        HostileReply reply;
        QString done;
    } cases[] = {
        {"endless", HostileReply::endless(kBinary), unreadable},
        {"a byte every 50 ms", HostileReply::trickling(kBinary, 50ms),
         failed(translate(LocaleKey::NetworkTimeout))},
        {"cut off", HostileReply::withLength(kBinary, 1000000, goodFile.left(40000)), unreadable},
        {"longer than it announces", HostileReply::withLength(kBinary, 40000, goodFile), unreadable},
        {"an HTML page", HostileReply::plain("text/html; charset=utf-8", html), unreadable},
        {"random bytes", HostileReply::plain(kBinary, randomBytes(4096, 3)), unreadable},
        {"a compressed bomb", HostileReply::gzipped(kBinary, QByteArray(64 * kMiB, '\0')), unreadable},
        {"another vault's file", otherVault, unreadable},
        {"redirect to http", HostileReply::redirect(proxy->baseUrl().toLatin1() + "elsewhere"),
         failed(translate(LocaleKey::RedirectRefused))},
    };
    use(b);
    // Shared with the probe: the server's thread may still run a reply's last probe after this test
    // body has ended.
    const auto watch = std::make_shared<OpenFileWatch>(b.userDirectory());
    proxy->setProbe([watch] { watch->sample(); });
    DownloadClient::instance().setDeadline(kShortDeadline);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 sentBefore = proxy->hostileBytesSent();
        const qsizetype answered = proxy->hostilePaths().size();
        proxy->answer("/upload/", c.reply);
        EXPECT_EQ(sync(b), c.done);
        // (Qt may send a GET once more when the connection closed before a reply was read.)
        EXPECT_GT(proxy->hostilePaths().size(), answered) << "the download did not meet the hostile reply";
        EXPECT_EQ(snapshot(b).value(guid).attachments.value(QStringLiteral("_i.l")), before);
        EXPECT_EQ(partFiles(b), QStringList());
        // The endless body stopped at the cap: on disk, and (give or take the socket buffers) on
        // the wire.
        EXPECT_LT(proxy->hostileBytesSent() - sentBefore, DownloadClient::kMaxDownloadBytes + 16 * kMiB);
    }
    EXPECT_GT(watch->hits(), 0);
    EXPECT_LE(watch->largest(), DownloadClient::kMaxDownloadBytes);

    proxy->answer("/upload/", std::nullopt);
    EXPECT_EQ(sync(b), kDone);
    use(b);
    EXPECT_EQ(run(AttachmentStore::readAttachment(guid, AttachmentKind::Picture)), newer);
    EXPECT_EQ(differences(snapshot(a), snapshot(b), "A", "B"), "");
}

// The pass reads the vault's stamps while the server's travel: a vault it cannot read fails the
// pass only when the stamps request went well, and the failure of the request is the one shown.
TEST_F(HostileServerPasses, AFailedStampsRequestIsShownBeforeAnUnreadableVault)
{
    Machine& a = addMachine("A");
    SyncTrigger::install(nullptr);
    use(a);
    run(ItemRepository::createItem(entry("One"), std::nullopt, std::nullopt));
    ASSERT_EQ(sync(a), kDone);
    RawDb(a.databasePath()).exec(QStringLiteral("UPDATE PassItem SET PassItemAudio = 'soon'"));

    const QByteArray refused = R"({"error_code":4001,"error_message":"The service is resting.","data":null})";
    // A reply that is not the JSON it declares fails as an unreadable reply of the network, as every
    // such reply does (NetworkFailed, -5).
    const struct
    {
        const char* name;
        std::optional<HostileReply> reply;
        QString done;
        std::vector<int> networkFailures;
    } cases[] = {
        {"refused", HostileReply::plain(kJson, refused), failed("The service is resting."), {}},
        {"an HTML page",
         HostileReply::plain("text/html; charset=utf-8", "<html></html>"),
         failed(translate(LocaleKey::ReplyUnreadable)),
         {}},
        {"not JSON",
         HostileReply::plain(kJson, "{\"error_code\": 0, "),
         failed(translate(LocaleKey::ReplyUnreadable)),
         {-5}},
        {"the service's reply", std::nullopt, failed(translate(LocaleKey::SyncLocalError)), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        proxy->answer("/v2/api/apps/dataBase", c.reply);
        EventRecorder<NetworkFailed> networkFailed;
        EXPECT_EQ(sync(a), c.done);
        drainEvents();
        std::vector<int> codes;
        for (const NetworkFailed& event : networkFailed.received()) {
            codes.push_back(event.code);
        }
        EXPECT_EQ(codes, c.networkFailures);
    }
    RawDb(a.databasePath()).exec(QStringLiteral("UPDATE PassItem SET PassItemAudio = 0"));
    EXPECT_EQ(sync(a), kDone);
}

TEST_F(HostileServerPasses, RecordRepliesWithoutEndFailThePassInTimeAndTheNextPassCatchesUp)
{
    Machine& a = addMachine("A");
    Machine& b = addMachine("B");
    SyncTrigger::install(nullptr);
    use(a);
    run(ItemRepository::createItem(entry("Mail"), std::nullopt, std::nullopt));
    ASSERT_EQ(sync(a), kDone);

    ApiClient::instance().setDeadline(kShortDeadline);
    ApiClient::instance().setMaxReplyBytes(4 * kMiB);
    const QString unreadable = failed(translate(LocaleKey::ReplyUnreadable));
    const QString late = failed(translate(LocaleKey::NetworkTimeout));
    const struct
    {
        const char* name;
        QByteArray path;
        HostileReply reply;
        QString done;
    } cases[] = {
        // The stamps request fails the pass at once.
        {"endless stamps", "/v2/api/apps/dataBase", HostileReply::endless(kJson), unreadable},
        {"trickling stamps", "/v2/api/apps/dataBase", HostileReply::trickling(kJson, 50ms), late},
        // A failed fetch applies nothing; the pass goes on and ends with the failure.
        {"endless fetch", "/v2/api/apps/data", HostileReply::endless(kJson), unreadable},
        {"trickling fetch", "/v2/api/apps/data", HostileReply::trickling(kJson, 50ms), late},
        {"fetch cut off", "/v2/api/apps/data",
         HostileReply::withLength(kJson, 1000000, QByteArray(40000, ' ')), unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        proxy->answer(c.path, c.reply);
        EXPECT_EQ(sync(b), c.done);
        EXPECT_EQ(RawDb(b.databasePath()).scalar("SELECT count(*) FROM PassItem").toInt(), 0);
    }
    proxy->answer("/", std::nullopt);
    EXPECT_EQ(sync(b), kDone);
    EXPECT_EQ(differences(snapshot(a), snapshot(b), "A", "B"), "");
}

TEST_F(HostileServerPasses, AnAccountIdThatIsOneSafePathSegmentNamesDownloadsAndNoOtherDoes)
{
    Machine& a = addMachine("A");
    Machine& b = addMachine("B");
    SyncTrigger::install(nullptr);
    use(a);
    const qint64 id = run(ItemRepository::createItem(entry("Photo"), randomBytes(3000, 1), std::nullopt));
    const QString guid = guidOfItem(a, id);
    const QByteArray file = guid.toLatin1() + "_i.l";
    ASSERT_EQ(sync(a), kDone);

    // The service's own stamps reply with another account id in it.
    const auto stampsWithId = [](const QString& accountId) {
        const AppState& state = AppState::instance();
        const TransportResult stamps = run(ApiTransport::sendSigned(
            QStringLiteral("v2/api/apps/dataBase"),
            {{"email", state.currentUser()->userName()}, {"token", *state.accountToken()}}));
        QJsonObject body = stamps.body.toObject();
        QJsonObject data = body.value("data").toObject();
        data.insert("user_guid", accountId);
        body.insert("data", data);
        return HostileReply::plain(kJson, QJsonDocument(body).toJson(QJsonDocument::Compact));
    };
    const auto uploadPaths = [this] {
        return proxy->hostilePaths().filter(QRegularExpression(QStringLiteral("^/upload/")));
    };

    const QString refused[] = {QString(), ".", "..", "a/b", "../x", "a\\b", "line\nbreak", QString(129, 'x')};
    for (const QString& accountId : refused) {
        SCOPED_TRACE(accountId.toStdString());
        use(b);
        proxy->answer("/", std::nullopt);
        const HostileReply stamps = stampsWithId(accountId);
        proxy->answer("/v2/api/apps/dataBase", stamps);
        proxy->addAnswer("/upload/", HostileReply::plain(kBinary, "never asked for"));
        const qsizetype logged = b.syncErrorLines().size();
        EXPECT_NE(sync(b), kDone);
        EXPECT_EQ(uploadPaths(), QStringList());
        const QStringList lines = b.syncErrorLines().mid(logged);
        EXPECT_EQ(lines.filter("cannot name a download").size(), 1) << lines.join('\n').toStdString();
        EXPECT_EQ(snapshot(b).value(guid).attachments.value(QStringLiteral("_i.l")).flag, 0);
    }

    const struct
    {
        QString accountId;
        QByteArray segment;
    } accepted[] = {
        {"UG-1", "UG-1"},
        {"12345", "12345"},
        {QString::fromUtf8("a b%?#\u00fc"), "a%20b%25%3F%23%C3%BC"},
        {QString(128, 'x'), QByteArray(128, 'x')},
    };
    for (qsizetype i = 0; i < qsizetype(std::size(accepted)); ++i) {
        const auto& c = accepted[i];
        SCOPED_TRACE(c.accountId.toStdString());
        // A new picture on A, so that B has one to download in every case.
        proxy->answer("/", std::nullopt);
        use(a);
        const QByteArray picture = randomBytes(3000, 10 + i);
        VaultItem edited = *run(ItemRepository::getItem(id));
        edited.imageTime = QDateTime::currentDateTime();
        run(ItemRepository::editItem(edited, picture, std::nullopt));
        ASSERT_EQ(sync(a), kDone);
        const QByteArray held = service.heldFiles(serviceUserGuid()).value(guid + QStringLiteral("_i.l"));

        use(b);
        const QByteArray path = "/upload/" + c.segment + "/" + file;
        const HostileReply stamps = stampsWithId(c.accountId);
        proxy->answer("/v2/api/apps/dataBase", stamps);
        proxy->addAnswer(path, HostileReply::plain(kBinary, held));
        const QStringList before = uploadPaths();
        EXPECT_EQ(sync(b), kDone);
        // (Qt may send a GET once more when the connection closed before a reply was read.)
        QStringList requested = uploadPaths().mid(before.size());
        requested.removeDuplicates();
        EXPECT_EQ(requested, QStringList{QString::fromLatin1(path)});
        use(b);
        EXPECT_EQ(run(AttachmentStore::readAttachment(guid, AttachmentKind::Picture)), picture);
    }
    proxy->answer("/", std::nullopt);
}

TEST_F(HostileServerPasses, ATokenRefusedAgainEndsThePassAndRefusedCredentialsLockTheVault)
{
    Machine& a = addMachine("A");
    SyncTrigger::install(nullptr);
    const QByteArray expired =
        R"({"error_code":3001,"error_message":"Your sign-in has expired. Please sign in again.","data":null})";
    const QByteArray wrong =
        R"({"error_code":2001,"error_message":"Wrong e-mail address or password.","data":null})";
    EventRecorder<Locked> locked;

    // The new token is refused too: one sign-in, one more try, and the refusal is the answer.
    proxy->answer("/v2/api/apps/dataBase", HostileReply::plain(kJson, expired));
    service.takeRequests();
    EXPECT_EQ(sync(a), failed("Your sign-in has expired. Please sign in again."));
    EXPECT_EQ(service.takeRequests().filter("/v2/api/apps/userLogin").size(), 1);
    EXPECT_EQ(proxy->hostilePaths().count("/v2/api/apps/dataBase"), 2);
    drainEvents();
    EXPECT_TRUE(locked.received().empty());
    EXPECT_TRUE(AppState::instance().currentUser().has_value());

    // The service no longer takes what the user typed: the pass says the service's words, then the
    // vault locks, so that the lock pane asks for the password again.
    proxy->addAnswer("/v2/api/apps/userLogin", HostileReply::plain(kJson, wrong));
    EventRecorder<DoneNotice> done;
    EXPECT_EQ(sync(a), failed("Wrong e-mail address or password."));
    drainEvents();
    ASSERT_EQ(done.received().size(), 1u);
    EXPECT_TRUE(done.received().front().failed);
    EXPECT_EQ(locked.received().size(), 1u);
    EXPECT_FALSE(AppState::instance().currentUser().has_value());
    proxy->answer("/", std::nullopt);
}
