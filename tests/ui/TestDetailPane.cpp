// The entry detail pane against a real vault: rows and buttons per entry shape, the hidden
// password, copying (and clearing a copied password), opening links, edit, restore and delete, the
// reload after a synchronisation, and the newest selection winning over a slower load.
#include "UiTestMain.h"
#include "VaultSession.h"
#include "attachments/AttachmentStore.h"
#include "protect/PasswordStrength.h"
#include "screens/vault/AudioRow.h"
#include "screens/vault/DeleteItemDialog.h"
#include "screens/vault/DetailPane.h"
#include "screens/vault/GlyphButton.h"
#include "screens/vault/OtherRow.h"
#include "screens/vault/PictureRow.h"
#include "screens/vault/StrengthBar.h"
#include "shell/Events.h"
#include "shell/TextTable.h"
#include "shell/ui/Feedback.h"
#include "shell/ui/OverlayDialog.h"
#include "shell/ui/SecretClipboard.h"
#include "shell/ui/ToastLayer.h"
#include "store/ItemRepository.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace kavira;

namespace {

// A window with the toast layer of the real one and the pane in it.
struct PaneWindow
{
    // The toast layer is a child of the window but is not put in its layout, so it takes no space
    // from the pane. Installing it in Feedback lets the tests read the messages the pane raises.
    PaneWindow()
    {
        window.resize(900, 800);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        toasts = new ToastLayer(&window);
        Feedback::install(toasts);
        window.show();
    }
    // Runs before the window member is destroyed and takes the toast layer with it, so Feedback is
    // not left pointing at a deleted layer between tests.
    ~PaneWindow() { Feedback::install(nullptr); }

    // Selects the entry and opens the pane, as the entry list does; waits until it is shown.
    DetailPane* open(qint64 id)
    {
        // The selection is made before the pane exists, so tests that use this helper also cover a
        // pane that starts with an entry already chosen.
        VaultViewState::instance().setSelectedItemId(id);
        pane = new DetailPane(&window);
        window.layout()->addWidget(pane);
        pane->show();
        waitShown(id);
        return pane;
    }
    // On a timeout the check records a failure and returns from this helper only; the calling test
    // carries on with its next line.
    void waitShown(qint64 id)
    {
        // All three conditions are needed: the pane may hold an item without showing it, as with
        // an entry whose folder is missing, and during a switch it may still hold the previous
        // entry. Their order also keeps the id from being read from an empty optional.
        QVERIFY(test::processEventsUntil(
            [&] { return pane->showsEntry() && pane->shownItem() && pane->shownItem()->id == id; }));
    }
    // Whether the named control is on screen.
    bool shown(const QString& name) const
    {
        // isVisibleTo asks whether the control would be visible if the pane were, so the state of
        // the window itself does not matter. A name that is not found counts as not shown.
        auto* widget = pane->findChild<QWidget*>(name);
        return widget && widget->isVisibleTo(pane);
    }
    QString value(const QString& row) const
    {
        // Zero-width spaces are taken out of the label text, so the tests compare with the stored
        // value. A missing row gives "<no row>" and not an empty string, which keeps it apart from
        // a row that is there with an empty value.
        auto* rowWidget = pane->findChild<QWidget*>(row);
        auto* label = rowWidget ? rowWidget->findChild<QLabel*>(QStringLiteral("value")) : nullptr;
        return label ? label->text().remove(QChar(0x200B)) : QStringLiteral("<no row>");
    }
    QString toast() const { return toasts->hasToast() ? toasts->visibleMessage() : QString(); }

    // The window owns the toast layer and the pane through Qt's parent relation, so the two
    // pointers below are never deleted here. The pane stays null until open() or the test itself
    // sets it.
    QWidget window;
    ToastLayer* toasts = nullptr;
    DetailPane* pane = nullptr;
};

// Waits until the entry is stored, so the returned id can be selected, read or trashed at once.
qint64 createEntry(VaultItem item, std::optional<QByteArray> picture = std::nullopt,
                   std::optional<QByteArray> voiceNote = std::nullopt)
{
    return test::await(ItemRepository::createItem(std::move(item), std::move(picture), std::move(voiceNote)));
}

// Sets no id and no guid. A test that needs the guid, or wants to update the entry, reads it back
// with getItem first.
VaultItem entry(const QString& title, const QString& login, const QString& password, const QString& link)
{
    VaultItem item;
    item.folderId = 0;
    item.name = title;
    item.loginName = login;
    item.password = password;
    item.url = link;
    return item;
}

// The buffer writes straight into the byte array, which is therefore declared first and outlives
// it. A single colour compresses very well, so even a large picture gives few bytes.
QByteArray pngOf(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0x33, 0x66, 0x99));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// Tests that need entries create their VaultSession before the PaneWindow. Locals are destroyed in
// reverse order, so the pane is gone before the vault it reads from.
class TestDetailPane : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. The view state is shared by
    // the whole process, so without the reset a selected id from one test would carry over into
    // the next one's vault.
    void init() { VaultViewState::instance().reset(); }
    void rowsAndButtonsPerEntry_data();
    void rowsAndButtonsPerEntry();
    void hiddenPasswordIsCopiedAsTheRealOne();
    void copiedPasswordIsClearedOnlyWhileStillOnTheClipboard();
    void openLink_data();
    void openLink();
    void activeEntryEditsAndDeletes();
    void trashedEntryShowsTrashAndRestores();
    void missingEntryOrFolderShowsTheEmptyPicture();
    void synchronisationReloadsOnlyTheShownEntry();
    void newestSelectionWinsOverASlowerLoad();
    void pictureIsDrawn300PixelsWide();
    void strengthOfCommonAndStrongPasswords();
    void playTextAndLength();
    void keysActOnTheShownEntry();
};

// The "others" column holds the three free fields in order and needs exactly three strings,
// because the test indexes them. The last column holds the texts expected on screen, with empty
// fields left out.
void TestDetailPane::rowsAndButtonsPerEntry_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QStringList>("others");
    QTest::addColumn<QStringList>("shownOthers");

    QTest::newRow("all filled") << "dana"
                                << "s3cret!"
                                << "https://example.com" << QStringList{"one", "two", "three"}
                                << QStringList{"one", "two", "three"};
    QTest::newRow("empty login") << ""
                                 << "s3cret!"
                                 << "https://example.com" << QStringList{"", "", ""} << QStringList{};
    // Only the middle field is filled, which shows that each of these rows is hidden for its own
    // empty value and not because an earlier one is empty.
    QTest::newRow("empty link and password")
        << "dana"
        << ""
        << "" << QStringList{"", "middle only", ""} << QStringList{"middle only"};
}

void TestDetailPane::rowsAndButtonsPerEntry()
{
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(QString, link);
    QFETCH(QStringList, others);
    QFETCH(QStringList, shownOthers);
    test::VaultSession vault;
    VaultItem item = entry(QStringLiteral("Mail"), login, password, link);
    item.other1 = others[0];
    item.other2 = others[1];
    item.other3 = others[2];
    const qint64 id = createEntry(item);
    PaneWindow window;
    window.open(id);

    QCOMPARE(window.value(QStringLiteral("titleRow")), QStringLiteral("Mail"));
    // An empty login must come back as an empty string and not as "<no row>", so the row stays
    // even when its value is empty; only its button goes away.
    QCOMPARE(window.value(QStringLiteral("loginRow")), login);
    QCOMPARE(window.value(QStringLiteral("linkRow")), link);
    QVERIFY(window.shown(QStringLiteral("copyTitle")));
    QCOMPARE(window.shown(QStringLiteral("copyLogin")), !login.isEmpty());
    QCOMPARE(window.shown(QStringLiteral("copyPassword")), !password.isEmpty());
    QCOMPARE(window.shown(QStringLiteral("togglePassword")), !password.isEmpty());
    QCOMPARE(window.shown(QStringLiteral("openLink")), !link.isEmpty());
    QCOMPARE(window.shown(QStringLiteral("copyLink")), !link.isEmpty());
    QStringList otherTexts;
    // Hidden rows are skipped, and the comparison after the loop depends on order, so the visible
    // rows must also follow the order of the three fields.
    for (OtherRow* row : window.pane->findChildren<OtherRow*>()) {
        if (row->isVisibleTo(window.pane)) {
            otherTexts << row->valueLabel()->text().remove(QChar(0x200B));
            QCOMPARE(row->findChild<QLabel*>(QStringLiteral("rowLabel"))->text(),
                     translate(QStringLiteral("other")));
        }
    }
    QCOMPARE(otherTexts, shownOthers);
    // Without attachments the view rows show nothing at all.
    QVERIFY(!window.shown(QStringLiteral("audioRow")));
    QVERIFY(!window.shown(QStringLiteral("pictureRow")));
    // Every button can be named by a screen reader.
    for (auto* button : window.pane->findChildren<QAbstractButton*>()) {
        if (button->isVisibleTo(window.pane)) {
            QVERIFY2(!button->accessibleName().isEmpty() || !button->text().isEmpty(),
                     qPrintable(button->objectName()));
        }
    }
}

// Copying is done while the password is still masked, which proves that the clipboard gets the
// stored value and not the label's text.
void TestDetailPane::hiddenPasswordIsCopiedAsTheRealOne()
{
    test::VaultSession vault;
    const qint64 first =
        createEntry(entry(QStringLiteral("Bank"), QStringLiteral("dana"), QStringLiteral("x7Q"), {}));
    const qint64 second = createEntry(entry(QStringLiteral("Shop"), {}, QStringLiteral("other"), {}));
    PaneWindow window;
    DetailPane* pane = window.open(first);

    // The mask has one star per character: three for "x7Q" here, five for "other" at the end of
    // the test.
    QCOMPARE(window.value(QStringLiteral("passwordRow")), QStringLiteral("***"));
    auto* toggle = pane->findChild<GlyphButton*>(QStringLiteral("togglePassword"));
    QCOMPARE(toggle->toolTip(), translate(QStringLiteral("display_password")));

    pane->findChild<QAbstractButton*>(QStringLiteral("copyPassword"))->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("x7Q"));
    // A copied password carries this extra clipboard format. The login copied next must not have
    // it, so the mark from the earlier copy has to be gone as well.
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->data(SecretClipboard::kPasswordManagerHint),
             QByteArrayLiteral("secret"));
    QCOMPARE(window.toast(), translate(QStringLiteral("password")) + translate(QStringLiteral("copied")));
    QCOMPARE(window.toasts->visibleKind(), ToastLayer::Kind::Success);

    pane->findChild<QAbstractButton*>(QStringLiteral("copyLogin"))->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("dana"));
    QVERIFY(!QGuiApplication::clipboard()->mimeData()->hasFormat(SecretClipboard::kPasswordManagerHint));
    QCOMPARE(window.toast(), translate(QStringLiteral("login_name")) + translate(QStringLiteral("copied")));

    toggle->click();
    QCOMPARE(window.value(QStringLiteral("passwordRow")), QStringLiteral("x7Q"));
    // The tooltip names what the next click will do, so it changes from showing to hiding once the
    // password is readable.
    QCOMPARE(pane->findChild<GlyphButton*>(QStringLiteral("togglePassword"))->toolTip(),
             translate(QStringLiteral("hide_password")));

    // Another entry hides the password again.
    VaultViewState::instance().setSelectedItemId(second);
    // Without this wait the checks below could still see the first entry, whose password is
    // visible at this point.
    window.waitShown(second);
    QVERIFY(!pane->passwordVisible());
    QCOMPARE(window.value(QStringLiteral("passwordRow")), QStringLiteral("*****"));
}

// A replaced clock and direct calls to clearIfDue() let the test step through the clearing period
// without really waiting for it.
void TestDetailPane::copiedPasswordIsClearedOnlyWhileStillOnTheClipboard()
{
    qint64 now = 1'000'000;
    SecretClipboard& clipboard = SecretClipboard::instance();
    clipboard.setClock([&now] { return now; });
    // The clock holds a reference to the local time variable. This guard is declared after that
    // variable, so the clock is reset before the variable goes away, also when a check fails
    // early.
    auto restore = qScopeGuard([&clipboard] { clipboard.setClock({}); });

    clipboard.copySecret(QStringLiteral("hunter2"));
    // Tests the exact limit: one millisecond before kClearAfterMs the password is still there, and
    // at kClearAfterMs it is cleared.
    now += SecretClipboard::kClearAfterMs - 1;
    clipboard.clearIfDue();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("hunter2"));
    now += 1;
    clipboard.clearIfDue();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString());
    QVERIFY(!clipboard.secretPending());

    // Something the user copied meanwhile stays.
    clipboard.copySecret(QStringLiteral("hunter2"));
    // The clearing time is reached here too, but the clipboard no longer holds the copied secret,
    // so the new text must survive.
    QGuiApplication::clipboard()->setText(QStringLiteral("a note"));
    now += SecretClipboard::kClearAfterMs;
    clipboard.clearIfDue();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("a note"));

    // A second copy starts the time again.
    clipboard.copySecret(QStringLiteral("first"));
    // At the check two halves have passed since "first" but only one since "second". If the second
    // copy did not restart the time, the clipboard would be emptied here.
    now += SecretClipboard::kClearAfterMs / 2;
    clipboard.copySecret(QStringLiteral("second"));
    now += SecretClipboard::kClearAfterMs / 2;
    clipboard.clearIfDue();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("second"));
}

void TestDetailPane::openLink_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("opened"); // empty: "Can't open url." and nothing opened

    QTest::newRow("https") << "https://bank.example/login?x=1"
                           << "https://bank.example/login?x=1";
    QTest::newRow("http") << "http://router.example"
                          << "http://router.example";
    // A link without a scheme is opened with https, not http.
    QTest::newRow("bare host") << "example.com"
                               << "https://example.com";
    // Dots are allowed in a scheme name, so a plain URL parser can take "example.com" before the
    // colon for a scheme. This row requires the text to be read as host and port instead.
    QTest::newRow("host and port") << "example.com:8443/a"
                                   << "https://example.com:8443/a";
    // This row and the next three are refused for their scheme: only http and https links may
    // reach the opener.
    QTest::newRow("file") << "file:///etc/passwd"
                          << "";
    QTest::newRow("javascript") << "javascript:alert(1)"
                                << "";
    QTest::newRow("custom scheme") << "steam://run/1"
                                   << "";
    QTest::newRow("mailto") << "mailto:a@example.com"
                            << "";
    QTest::newRow("garbage") << "ht!tp:// %%"
                             << "";
}

void TestDetailPane::openLink()
{
    QFETCH(QString, link);
    QFETCH(QString, opened);
    test::VaultSession vault;
    QList<QUrl> handed;
    // Stands in for the system's link handling, so no browser starts and the test sees the exact
    // URL. Returning true reports that opening succeeded.
    DetailPane::setLinkOpener([&handed](const QUrl& url) {
        handed << url;
        return true;
    });
    // The opener is static and refers to the local list, so it has to be removed before the list
    // goes out of scope.
    auto restore = qScopeGuard([] { DetailPane::setLinkOpener({}); });
    const qint64 id = createEntry(entry(QStringLiteral("Site"), {}, {}, link));
    PaneWindow window;
    window.open(id);

    window.pane->findChild<QAbstractButton*>(QStringLiteral("openLink"))->click();
    // A refused link must do both: hand nothing to the opener and tell the user with an error
    // toast.
    if (opened.isEmpty()) {
        QVERIFY(handed.isEmpty());
        QCOMPARE(window.toast(), DetailPane::kCantOpen);
        QCOMPARE(window.toasts->visibleKind(), ToastLayer::Kind::Error);
    } else {
        // Comparing whole lists also checks that one click opens the link once. Success shows no
        // toast.
        QCOMPARE(handed, QList<QUrl>{QUrl(opened)});
        QVERIFY(!window.toasts->hasToast());
    }
}

void TestDetailPane::activeEntryEditsAndDeletes()
{
    test::VaultSession vault;
    const qint64 id = createEntry(entry(QStringLiteral("Bank"), {}, {}, {}));
    PaneWindow window;
    window.open(id);
    // Created before the click so that the request is recorded.
    test::EventRecorder<EditItemRequested> edits;

    QVERIFY(!window.shown(QStringLiteral("restoreButton")));
    QVERIFY(!window.shown(QStringLiteral("trashGlyph")));
    window.pane->findChild<QAbstractButton*>(QStringLiteral("editButton"))->click();
    QVERIFY(test::processEventsUntil([&] { return edits.received().size() == 1; }));
    QCOMPARE(edits.received().front().itemId, id);

    window.pane->findChild<QAbstractButton*>(QStringLiteral("deleteButton"))->click();
    // value(0) gives a null pointer when no dialog is open, so the next check fails cleanly
    // instead of reading past the end of the list.
    auto* dialog = qobject_cast<DeleteItemDialog*>(OverlayDialog::openDialogs(&window.window).value(0));
    QVERIFY(dialog);
    // The dialog is open before it has its entry, so the item must have arrived before its id is
    // read.
    QVERIFY(test::processEventsUntil([&] { return dialog->item().has_value(); }));
    QCOMPARE(dialog->item()->id, std::optional<qint64>(id));
    // The test checks which entry the dialog was opened for, not the deletion, so it is dismissed
    // without confirming.
    dialog->reject();
}

void TestDetailPane::trashedEntryShowsTrashAndRestores()
{
    test::VaultSession vault;
    const qint64 id = createEntry(entry(QStringLiteral("Old"), {}, {}, {}));
    // Trashed before the pane opens, so the trash state comes from the first load and not from a
    // later change.
    test::await(ItemRepository::trashItem(id));
    PaneWindow window;
    window.open(id);
    // Created after the entry was trashed and shown, so that the one expected event is the one
    // from restoring.
    test::EventRecorder<ItemStatusChanged> statusChanges;

    QVERIFY(window.shown(QStringLiteral("trashGlyph")));
    QCOMPARE(window.pane->findChild<QLabel*>(QStringLiteral("trashText"))->text(),
             QStringLiteral(" ") + translate(QStringLiteral("trash")) + QStringLiteral("  -  "));
    QVERIFY(!window.shown(QStringLiteral("editButton")));
    window.pane->findChild<QAbstractButton*>(QStringLiteral("restoreButton"))->click();
    QVERIFY(test::processEventsUntil([&] { return statusChanges.received().size() == 1; }));
    // Read from the vault and not from the pane, which proves that the restore was stored and not
    // merely announced.
    QCOMPARE(vault.itemColumn(id, QStringLiteral("Status")).toInt(), 1);
}

void TestDetailPane::missingEntryOrFolderShowsTheEmptyPicture()
{
    test::VaultSession vault;
    VaultItem orphan = entry(QStringLiteral("Orphan"), {}, {}, {});
    orphan.folderId = 4242; // no such folder
    const qint64 id = createEntry(orphan);
    PaneWindow window;
    // The open() helper cannot be used here: it waits until an entry is shown, which must not
    // happen in this test. The pane's loaded signal is awaited instead.
    VaultViewState::instance().setSelectedItemId(id);
    auto* pane = new DetailPane(&window.window);
    window.window.layout()->addWidget(pane);
    QSignalSpy loaded(pane, &DetailPane::loaded);
    QVERIFY(loaded.wait());
    QVERIFY(pane->shownItem().has_value());
    QVERIFY(!pane->showsEntry());

    // An id that does not exist leaves the pane as it was.
    VaultViewState::instance().setSelectedItemId(id + 100);
    test::drainEvents();
    QVERIFY(!pane->showsEntry());
    QCOMPARE(pane->shownItem()->id, std::optional<qint64>(id));
}

void TestDetailPane::synchronisationReloadsOnlyTheShownEntry()
{
    test::VaultSession vault;
    const qint64 id = createEntry(entry(QStringLiteral("Before"), {}, {}, {}));
    const qint64 other = createEntry(entry(QStringLiteral("Other"), {}, {}, {}));
    PaneWindow window;
    window.open(id);
    // Read back from the vault so that the copy carries the id for the update and the guid for the
    // synchronisation event.
    VaultItem changed = *test::await(ItemRepository::getItem(id));
    const QString otherGuid = *test::await(ItemRepository::getItem(other))->guid;
    changed.name = QStringLiteral("After");
    test::await(ItemRepository::updateItem(changed));

    // The vault already holds "After" while the pane still shows "Before", so the title tells
    // whether a reload took place.
    QSignalSpy loaded(window.pane, &DetailPane::loaded);
    EventBus::instance().publish(ItemsUpdatedBySync{{otherGuid}});
    test::drainEvents();
    QCOMPARE(loaded.count(), 0);
    QCOMPARE(window.value(QStringLiteral("titleRow")), QStringLiteral("Before"));

    // The shown entry's guid comes second in the list, so the pane has to look through all of it
    // and not just at the first guid.
    EventBus::instance().publish(ItemsUpdatedBySync{{otherGuid, *changed.guid}});
    QVERIFY(loaded.wait());
    QCOMPARE(window.value(QStringLiteral("titleRow")), QStringLiteral("After"));
}

void TestDetailPane::newestSelectionWinsOverASlowerLoad()
{
    test::VaultSession vault;
    // The first entry's load decrypts a large picture, so it finishes after the second one's.
    const QByteArray bigPicture = pngOf(3000, 3000) + QByteArray(8 * 1024 * 1024, '\0');
    VaultItem slow = entry(QStringLiteral("Slow"), {}, {}, {});
    const qint64 slowId = createEntry(slow, bigPicture);
    const qint64 fastId = createEntry(entry(QStringLiteral("Fast"), {}, {}, {}));
    // Attachments are read by guid, so it is fetched now for the extra read further down.
    const QString slowGuid = *test::await(ItemRepository::getItem(slowId))->guid;
    PaneWindow window;
    VaultViewState::instance().setSelectedItemId(slowId);
    auto* pane = new DetailPane(&window.window);
    window.window.layout()->addWidget(pane);
    window.pane = pane;
    // The selection changes before the test goes back to the event loop, so the first entry's load
    // is overtaken while it may still be running.
    VaultViewState::instance().setSelectedItemId(fastId);
    window.waitShown(fastId);
    // Let the slower read end (a read of the same file queued now ends after it), then look again.
    test::await(AttachmentStore::readAttachment(slowGuid, AttachmentKind::Picture));
    // Gives a late result the chance to reach the pane. Without this step the checks below could
    // pass simply because the slower load had not reported yet.
    test::drainEvents();
    QCOMPARE(pane->shownItem()->id, std::optional<qint64>(fastId));
    QCOMPARE(window.value(QStringLiteral("titleRow")), QStringLiteral("Fast"));
}

void TestDetailPane::pictureIsDrawn300PixelsWide()
{
    test::VaultSession vault;
    // 200 pixels grow to 300, a factor of 1.5, so the height becomes 1600 * 1.5 = 2400. Small
    // pictures are thus enlarged, and the height is not limited by the 800 pixel window.
    const qint64 id = createEntry(entry(QStringLiteral("Tall"), {}, {}, {}), pngOf(200, 1600));
    PaneWindow window;
    window.open(id);
    auto* row = window.pane->findChild<PictureRow*>();
    QVERIFY(row->isVisibleTo(window.pane));
    QCOMPARE(row->pictureLabel()->size(), QSize(300, 2400));
}

void TestDetailPane::strengthOfCommonAndStrongPasswords()
{
    struct Case
    {
        QString password;
        QColor colour;
    };
    const QColor red = QColor::fromRgba(0xFFF44336), yellow = QColor::fromRgba(0xFFFFEB3B),
                 green = QColor::fromRgba(0xFF4CAF50);
    // An empty password counts as weak and gives red, the same as the common ones. The yellow case
    // joins words and digits, and the green one is long and mixed.
    const Case cases[] = {
        {QString(), red},
        {QStringLiteral("password"), red},
        {QStringLiteral("123456"), red},
        {QStringLiteral("qwerty"), red},
        {QStringLiteral("blue42horse"), yellow},
        {QStringLiteral("vK8#pq2!Zr9@mW4$xL"), green},
    };
    for (const Case& c : cases) {
        const double strength = PasswordStrength::estimate(c.password);
        // The estimate must stay between 0 and 1, the scale on which the colour limits and the bar
        // width are based.
        QVERIFY2(strength >= 0.0 && strength <= 1.0, qPrintable(c.password));
        QVERIFY2(StrengthBar::colourFor(strength) == c.colour,
                 qPrintable(c.password + QStringLiteral(": ") + QString::number(strength)));
    }
    // A password from the common list scores near 0.
    QVERIFY(PasswordStrength::estimate(QStringLiteral("password")) < 0.05);
    // The thresholds themselves.
    QCOMPARE(StrengthBar::colourFor(0.2999), red);
    // Each limit belongs to the higher band: 0.2999 is red but 0.3 is yellow, 0.6999 is yellow but
    // 0.7 is green.
    QCOMPARE(StrengthBar::colourFor(0.3), yellow);
    QCOMPARE(StrengthBar::colourFor(0.6999), yellow);
    QCOMPARE(StrengthBar::colourFor(0.7), green);
    // The width grows in proportion to the strength, with 200 as the full bar: 0.5 * 200 = 100.
    QCOMPARE(StrengthBar::barWidthFor(0.5), 100);
    QCOMPARE(StrengthBar::barWidthFor(1.0), 200);
}

void TestDetailPane::playTextAndLength()
{
    // Milliseconds are cut down to whole seconds, not rounded: 3900 gives 3 and 12700 gives 12.
    QCOMPARE(AudioRow::lengthTextFor(3900), QStringLiteral("3s"));
    QCOMPARE(AudioRow::lengthTextFor(12700), QStringLiteral("12s"));
    // The text names what a click will do, so a stopped recording offers "Play" and a running one
    // "Stop". When the length is not known, the brackets are left out too.
    QCOMPARE(AudioRow::playText(PlaybackState::Stop, QStringLiteral("3s")), QStringLiteral(" Play (3s)"));
    QCOMPARE(AudioRow::playText(PlaybackState::Playing, QStringLiteral("3s")), QStringLiteral(" Stop (3s)"));
    QCOMPARE(AudioRow::playText(PlaybackState::Stop, std::nullopt), QStringLiteral(" Play"));
}

void TestDetailPane::keysActOnTheShownEntry()
{
    test::VaultSession vault;
    QList<QUrl> handed;
    DetailPane::setLinkOpener([&handed](const QUrl& url) {
        handed << url;
        return true;
    });
    auto restore = qScopeGuard([] { DetailPane::setLinkOpener({}); });
    // The link has no scheme, so the key must complete it to https just as the button does.
    const qint64 id = createEntry(entry(QStringLiteral("Keys"), QStringLiteral("kim"), QStringLiteral("pw1"),
                                        QStringLiteral("example.org")));
    PaneWindow window;
    // The field lies outside the pane and keeps the focus, so the keys have to work wherever the
    // focus is in the window.
    auto* field = new QLineEdit(QStringLiteral("typed text"), &window.window);
    window.window.layout()->addWidget(field);
    window.open(id);
    QApplication::setActiveWindow(&window.window);
    // Qt delivers shortcuts only in the active window, so the key presses would have no effect
    // before this.
    QVERIFY(QTest::qWaitForWindowActive(&window.window));
    field->setFocus();
    // With text selected, Ctrl+C would copy that text and not the password, so the field must
    // start without a selection.
    field->deselect();

    // Ctrl+B copies the login, Ctrl+C the password, and Ctrl+U opens the link.
    QTest::keyClick(field, Qt::Key_B, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kim"));
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("pw1"));
    QTest::keyClick(field, Qt::Key_U, Qt::ControlModifier);
    QCOMPARE(handed, QList<QUrl>{QUrl(QStringLiteral("https://example.org"))});

    // With text selected, Ctrl+C copies the selection.
    field->setSelection(0, 5);
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("typed"));

    // Behind an open dialog the keys do nothing.
    window.pane->findChild<QAbstractButton*>(QStringLiteral("deleteButton"))->click();
    QVERIFY(!OverlayDialog::openDialogs(&window.window).isEmpty());
    // A known text is put on the clipboard first; if the key still worked, "kim" would replace it.
    QGuiApplication::clipboard()->setText(QStringLiteral("unchanged"));
    // The dialog may have taken the focus, so the key goes to whichever widget has it now, as a
    // real key press would, or to the window if none has.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window.window, Qt::Key_B,
                    Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("unchanged"));
    OverlayDialog::openDialogs(&window.window).value(0)->reject();
}

// The class with Q_OBJECT is declared in this source file and not in a header, so its moc output
// has to be included after it.
KAVIRA_UI_TEST_MAIN(TestDetailPane)
#include "TestDetailPane.moc"
