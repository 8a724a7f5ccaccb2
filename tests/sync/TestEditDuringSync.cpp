// An entry editor's save while a synchronisation wrote the same entry after the editor opened: the
// first machine runs the core in this process, the second is kavira-cli in a home of its own, both
// against the real service. What the second machine changed survives the first one's save, what the
// first one changed reaches the second, and where both changed the same field the later save wins.
#include "CliMachine.h"
#include "SyncWorld.h"
#include "attachments/AttachmentStore.h"
#include "store/ItemRepository.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <functional>

using namespace kavira;
using namespace kavira::test;

namespace {

QByteArray pictureBytes(quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
    for (int i = 0; i < 4000; ++i) {
        bytes.append(static_cast<char>(random.bounded(256)));
    }
    return bytes;
}

struct EditCase
{
    const char* name;
    // What the second machine changes (kavira-cli edit-item options).
    QStringList otherChange;
    bool otherPicture; // the second machine also replaces the picture
    // What the user changes in the first machine's editor.
    std::function<void(VaultItem&)> mine;
    // The entry on both machines afterwards.
    QString title, login, password;
    QStringList overridden;
};

} // namespace

class EditDuringSync : public SyncWorld
{
};

TEST_F(EditDuringSync, AnEditorsSaveKeepsWhatASyncBroughtWhileItWasOpen)
{
    if (!CliMachine::available()) {
        GTEST_SKIP() << "kavira-cli is not part of this build";
    }
    const EditCase cases[] = {
        {"different fields: both changes kept",
         {"--login", "login from the other"},
         true,
         [](VaultItem& item) { item.password = QStringLiteral("password from this one"); },
         "Shared",
         "login from the other",
         "password from this one",
         {}},
        {"the same field: the later save wins",
         {"--title", "title from the other", "--url", "https://other.example.com"},
         false,
         [](VaultItem& item) { item.name = QStringLiteral("title from this one"); },
         "title from this one",
         "shared@example.com",
         "pw",
         {"PassItemName"}},
    };
    Machine& a = addMachine("A");
    CliMachine other(service, kPassword);
    const QByteArray firstPicture = pictureBytes(1);
    const QByteArray otherPicture = pictureBytes(2);
    QFile pictureFile(other.file("picture.png"));
    ASSERT_TRUE(pictureFile.open(QIODevice::WriteOnly));
    pictureFile.write(otherPicture);
    pictureFile.close();

    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        use(a);
        VaultItem created;
        created.folderId = 0;
        created.name = QStringLiteral("Shared");
        created.loginName = QStringLiteral("shared@example.com");
        created.password = QStringLiteral("pw");
        const qint64 id = run(ItemRepository::createItem(created, firstPicture, std::nullopt));
        settle();
        sync(a);
        other.ok({"sync", "--email", kUser});
        const QString guid = *run(ItemRepository::getItem(id))->guid;
        QString otherId;
        for (const QString& line : other.ok({"items", "0"}).split('\n')) {
            if (line.contains(QStringLiteral("Shared"))) {
                otherId = line.section('\t', 0, 0);
            }
        }
        ASSERT_FALSE(otherId.isEmpty());

        // The editor opens on this machine; the other machine changes the entry meanwhile and its
        // change arrives here by a synchronisation while the editor is still open.
        use(a);
        const VaultItem base = *run(ItemRepository::getItem(id));
        QStringList change = QStringList{"edit-item", otherId} + c.otherChange;
        if (c.otherPicture) {
            change << "--picture" << other.file("picture.png");
        }
        other.ok(change);
        other.ok({"sync", "--email", kUser});
        sync(a);

        // The user saves the form (the picture untouched).
        use(a);
        VaultItem mine = base;
        c.mine(mine);
        const ItemMerge::Result result = run(ItemRepository::saveEdit(base, mine, {}, {}));
        EXPECT_TRUE(result.rowChanged);
        EXPECT_EQ(result.overridden, c.overridden);
        settle();
        sync(a);
        other.ok({"sync", "--email", kUser});

        use(a);
        const VaultItem here = *run(ItemRepository::getItem(id));
        const QJsonObject there =
            QJsonDocument::fromJson(other.ok({"show", otherId, "--json", "--show-password"}).toUtf8())
                .object();
        EXPECT_EQ(here.name, c.title);
        EXPECT_EQ(here.loginName, c.login);
        EXPECT_EQ(here.password, c.password);
        EXPECT_EQ(there.value("name").toString(), c.title);
        EXPECT_EQ(there.value("loginName").toString(), c.login);
        EXPECT_EQ(there.value("password").toString(), c.password);
        // The other machine's picture stays on both: the untouched picture is not written back.
        const QByteArray expectedPicture = c.otherPicture ? otherPicture : firstPicture;
        EXPECT_EQ(run(AttachmentStore::readAttachment(guid, AttachmentKind::Picture)), expectedPicture);
        other.ok({"attachment", otherId, "image", other.file("out.png")});
        QFile out(other.file("out.png"));
        ASSERT_TRUE(out.open(QIODevice::ReadOnly));
        EXPECT_EQ(out.readAll(), expectedPicture);
        if (!c.otherChange.contains("--url")) {
            continue;
        }
        // A field only the other machine changed, beside the one both changed, is kept too.
        EXPECT_EQ(here.url, QStringLiteral("https://other.example.com"));
        EXPECT_EQ(there.value("url").toString(), QStringLiteral("https://other.example.com"));
    }
}
