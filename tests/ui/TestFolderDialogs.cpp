// The folder dialogs, the delete dialogs and the colour picker, against a real vault.
#include "UiTestMain.h"
#include "VaultSession.h"
#include "screens/vault/ColourPickerDialog.h"
#include "screens/vault/DeleteFolderDialog.h"
#include "screens/vault/DeleteItemDialog.h"
#include "screens/vault/EditFolderDialog.h"
#include "screens/vault/FolderBadge.h"
#include "screens/vault/FolderNameField.h"
#include "screens/vault/NewFolderDialog.h"
#include "session/SignedInUser.h"
#include "shell/Events.h"
#include "shell/TextTable.h"
#include "store/FolderRepository.h"
#include "store/ItemRepository.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace kavira;

namespace {

// The window has no parent, so the caller owns the returned pointer; init() hands it to m_window.
// It is shown because a child widget counts as visible only while its ancestors are, and the tests
// ask isVisible() of dialog content and error labels.
QWidget* makeWindow()
{
    auto* window = new QWidget;
    window->resize(1000, 720);
    window->show();
    return window;
}

// Writes through the repository, without a dialog, and blocks until the new folder's id is there.
// The tests that open a folder dialog call reloadFolders() after this and before opening it.
qint64 addFolder(const QString& name)
{
    return test::await(FolderRepository::createFolder(name));
}

// Creates an entry with a fixed login name and returns its id. The picture and the voice note stay
// empty unless a test checks what happens to an entry's files, as deleteItem() does.
qint64 addItem(const QString& title, qint64 folderId, std::optional<QByteArray> picture = std::nullopt,
               std::optional<QByteArray> voiceNote = std::nullopt)
{
    VaultItem item;
    item.folderId = folderId;
    item.name = title;
    item.loginName = QStringLiteral("someone");
    return test::await(ItemRepository::createItem(item, std::move(picture), std::move(voiceNote)));
}

// insert() adds at the cursor and keeps the rest, so the field is emptied first: "Bank" becomes
// "Cards", not "BankCards". With an empty text the field ends up empty, which the "empty" row of
// editFolderNameChecks() needs.
void replaceText(QLineEdit* edit, const QString& text)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    edit->insert(text);
}

} // namespace

// Qt Test runs init() and cleanup() around each test function, and around each data row, so
// folders and entries made by one row are not there for the next. A test prepares rows in the
// vault, starts an EventRecorder, drives a dialog in m_window, then compares the recorded events
// and the stored columns. The recorder has to exist before the button is pressed, or an event sent
// at once would be missed.
class TestFolderDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void newFolderChecks_data();
    void newFolderChecks();
    void newFolderGetsIconDefaultColourAndLastPlace();
    void editFolderNameChecks_data();
    void editFolderNameChecks();
    void editFolderSavesColourAndIcon();
    void editFolderCancelWritesNothing();
    void deleteFolderMovesItsEntriesToNoFolder();
    void deleteItem_data();
    void deleteItem();
    void colourPickerPalettes();
    void colourPickerResults_data();
    void colourPickerResults();
    void colourPickerOpensOnTheInitialSwatch();

private:
    // Takes the last dialog in the window's list as the top one. The result is null when no dialog
    // is open or when the last one is of another type, so a test that goes on to use it checks it
    // with QVERIFY first. With the colour picker open over the edit dialog, only the picker can be
    // found this way.
    template <class D> D* topDialog() const
    {
        const QList<OverlayDialog*> open = OverlayDialog::openDialogs(m_window.get());
        return open.isEmpty() ? nullptr : qobject_cast<D*>(open.last());
    }
    bool noDialogOpen() const { return OverlayDialog::openDialogs(m_window.get()).isEmpty(); }

    // Declared before m_window, so that the window is destroyed first if the test object goes away
    // with both set. This is the order cleanup() uses too.
    std::unique_ptr<test::VaultSession> m_vault;
    std::unique_ptr<QWidget> m_window;
};

void TestFolderDialogs::init()
{
    m_vault = std::make_unique<test::VaultSession>();
    m_window.reset(makeWindow());
}

// The window goes before the vault, because a failed check returns early from a test and can leave
// a dialog open that still works on the vault.
void TestFolderDialogs::cleanup()
{
    m_window.reset();
    m_vault.reset();
    // The Japanese rows of newFolderChecks() load other texts, and these outlive the vault.
    // Without the reset, later tests that expect English literals such as "The folder already
    // exists." would fail.
    loadTexts(QStringLiteral("en_US"));
}

// The rows fix two rules. Names are compared exactly, so "bank" and "Bank " may stand beside
// "Bank". The reserved names are those of the language in use, so "Trash" is refused in English
// and free in Japanese.
void TestFolderDialogs::newFolderChecks_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("errorKey"); // empty: the folder is created

    QTest::newRow("empty") << "en_US"
                           << ""
                           << "folder_name_null";
    QTest::newRow("existing") << "en_US"
                              << "Bank"
                              << "folder_exists";
    QTest::newRow("trash's name") << "en_US"
                                  << "Trash"
                                  << "folder_exists";
    QTest::newRow("no-folder's name") << "en_US"
                                      << "No Folder"
                                      << "folder_exists";
    QTest::newRow("trash's Japanese name") << "ja_JP"
                                           << "ゴミ箱"
                                           << "folder_exists";
    QTest::newRow("English trash name in Japanese") << "ja_JP"
                                                    << "Trash"
                                                    << "";
    QTest::newRow("other case") << "en_US"
                                << "bank"
                                << "";
    QTest::newRow("trailing space") << "en_US"
                                    << "Bank "
                                    << "";
}

// The accepted and the refused rows share the setup and the press, then part at errorKey. A
// refused name must leave the dialog open, send no event and add no row; an accepted one must
// close it, send FolderCreated and add exactly one row.
void TestFolderDialogs::newFolderChecks()
{
    QFETCH(QString, language);
    QFETCH(QString, typed);
    QFETCH(QString, errorKey);
    addFolder(QStringLiteral("Bank"));
    // The language is set after "Bank" is stored and before the folders are read again and the
    // dialog opens, so that the check runs against the reserved names of this row's language.
    loadTexts(language);
    m_vault->reloadFolders();
    // Counts the table's rows whatever their status and compares with this number later, so the
    // test does not depend on how many rows a new vault starts with.
    const qint64 rowsBefore = m_vault->scalar(QStringLiteral("SELECT count(*) FROM PassClass")).toLongLong();
    test::EventRecorder<FolderCreated> created;

    NewFolderDialog* dialog = NewFolderDialog::open(m_window.get());
    dialog->nameField()->lineEdit()->insert(typed); // keyClicks takes Latin-1 only
    dialog->firstButton()->click();

    if (!errorKey.isEmpty()) {
        // The error is expected straight after the click, with no wait. translate() uses the
        // language loaded above, so the Japanese row compares with the Japanese text.
        QCOMPARE(dialog->nameField()->error(), translate(errorKey));
        QVERIFY(dialog->nameField()->errorLabel()->isVisible());
        QCOMPARE(topDialog<NewFolderDialog>(), dialog);
        // Typing does not clear the error; only the next press does.
        QTest::keyClicks(dialog->nameField()->lineEdit(), QStringLiteral("x"));
        QCOMPARE(dialog->nameField()->error(), translate(errorKey));
        QVERIFY(created.received().empty());
        QCOMPARE(m_vault->scalar(QStringLiteral("SELECT count(*) FROM PassClass")).toLongLong(), rowsBefore);
        return;
    }
    // The dialog closes during the press itself, while the event may come later. That is why the
    // first is checked at once and the second is waited for.
    QVERIFY(noDialogOpen());
    QVERIFY(test::processEventsUntil([&] { return !created.received().empty(); }));
    const qint64 id = created.received().front().folderId;
    // Compares with the text exactly as typed, so the "trailing space" row also proves that "Bank
    // " is stored with its space and not trimmed.
    QCOMPARE(m_vault->folderName(id), typed);
    QCOMPARE(m_vault->scalar(QStringLiteral("SELECT count(*) FROM PassClass")).toLongLong(), rowsBefore + 1);
}

// Checks what the dialog fills in by itself: the icon is the first letter in upper case ("work"
// gives "W"), the colour comes from the DefaultColor setting, and the folder is put at the end of
// the list.
void TestFolderDialogs::newFolderGetsIconDefaultColourAndLastPlace()
{
    // Set before the dialog opens, and to a colour other than the usual 42A5F5, so that a built-in
    // default could not pass for the setting's value.
    m_vault->rows(
        QStringLiteral("UPDATE Setting SET SettingValue = 'AB47BC' WHERE SettingName = 'DefaultColor'"));
    addFolder(QStringLiteral("Bank"));
    addFolder(QStringLiteral("Cards"));
    m_vault->reloadFolders();
    test::EventRecorder<FolderCreated> created;

    NewFolderDialog* dialog = NewFolderDialog::open(m_window.get());
    QTest::keyClicks(dialog->nameField()->lineEdit(), QStringLiteral("work"));
    QTest::keyClick(dialog->nameField()->lineEdit(), Qt::Key_Return); // Enter presses "create"
    QVERIFY(noDialogOpen());
    QVERIFY(test::processEventsUntil([&] { return !created.received().empty(); }));

    const qint64 id = created.received().front().folderId;
    QCOMPARE(m_vault->folderColumn(id, QStringLiteral("PassClassIcon")).toString(), QStringLiteral("W"));
    QCOMPARE(m_vault->folderColumn(id, QStringLiteral("PassClassColor")).toString(),
             QStringLiteral("AB47BC"));
    const QList<Folder> folders = m_vault->reloadFolders();
    // Three folders are made here and the list holds two more besides them. The new one must come
    // last of the five.
    QCOMPARE(folders.size(), 5);
    QCOMPARE(folders.last().id, std::optional<qint64>(id));
}

// The error column holds the finished English text, not a text key as in newFolderChecks_data(),
// and is compared without translate().
void TestFolderDialogs::editFolderNameChecks_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("error"); // empty: saved

    // A folder's own name is no duplicate of itself, so pressing save without a change must
    // succeed and still send FoldersChanged.
    QTest::newRow("own name") << "Bank"
                              << "";
    QTest::newRow("new name") << "Savings"
                              << "";
    QTest::newRow("other folder's name in other case") << "cards"
                                                       << "";
    QTest::newRow("other folder's name") << "Cards"
                                         << "The folder already exists.";
    QTest::newRow("trash's name") << "Trash"
                                  << "The folder already exists.";
    QTest::newRow("empty") << ""
                           << "error folder";
}

// Two folders are needed: "Bank" is edited and "Cards" supplies the name that is already taken.
// The dialog is held in a QPointer, which turns null if the dialog is deleted, and it is not used
// again after a successful save.
void TestFolderDialogs::editFolderNameChecks()
{
    QFETCH(QString, typed);
    QFETCH(QString, error);
    const qint64 bank = addFolder(QStringLiteral("Bank"));
    addFolder(QStringLiteral("Cards"));
    m_vault->reloadFolders();
    test::EventRecorder<FoldersChanged> changed;

    QPointer<EditFolderDialog> dialog = EditFolderDialog::open(m_window.get(), bank);
    // The folder is read asynchronously. Until it has arrived, the name field need not hold the
    // stored name, and replacing the text would prove nothing.
    QVERIFY(test::processEventsUntil([&] { return dialog->folder().has_value(); }));
    QCOMPARE(dialog->nameField()->text(), QStringLiteral("Bank"));
    replaceText(dialog->nameField()->lineEdit(), typed);
    dialog->firstButton()->click();

    if (!error.isEmpty()) {
        QCOMPARE(dialog->nameField()->error(), error);
        QCOMPARE(dialog->nameField()->text(), typed); // what the user typed stays
        QVERIFY(!noDialogOpen());
        // Lets pending events run before the recorder is checked, so that a change event sent late
        // would still be caught.
        test::drainEvents();
        QVERIFY(changed.received().empty());
        QCOMPARE(m_vault->folderName(bank), QStringLiteral("Bank"));
        return;
    }
    QVERIFY(noDialogOpen());
    QVERIFY(test::processEventsUntil([&] { return !changed.received().empty(); }));
    QCOMPARE(m_vault->folderName(bank), typed);
}

// Follows a colour from the picker through the edit dialog and its preview into the vault,
// together with a new icon. The name is left alone and must come out unchanged.
void TestFolderDialogs::editFolderSavesColourAndIcon()
{
    const qint64 bank = addFolder(QStringLiteral("Bank")); // the default colour 42A5F5, icon B
    m_vault->reloadFolders();
    test::EventRecorder<FoldersChanged> changed;

    QPointer<EditFolderDialog> dialog = EditFolderDialog::open(m_window.get(), bank);
    // Nothing is shown before the folder is read (the read may already be done when open returns).
    QVERIFY(dialog->folder().has_value() || !dialog->content()->isVisible());
    QVERIFY(test::processEventsUntil([&] { return dialog->folder().has_value(); }));
    QVERIFY(dialog->content()->isVisible());
    QCOMPARE(dialog->iconField()->text(), QStringLiteral("B"));
    QCOMPARE(dialog->chosenColour(), QColor(0xFF42A5F5));
    QCOMPARE(dialog->preview()->drawnColour(), QColor(0xFF42A5F5));

    // The icon field keeps one character: the last one typed, or a lone emoji whole.
    dialog->iconField()->setText(QString::fromUtf8("\xF0\x9F\x94\x91")); // key emoji, a surrogate pair
    QCOMPARE(dialog->iconField()->text(), QString::fromUtf8("\xF0\x9F\x94\x91"));
    dialog->iconField()->setText(QStringLiteral("B"));
    // With the cursor after the "B", typing "k" would make "Bk"; the field must cut that down to
    // "k". Typing is needed here because the rule depends on which character came last.
    dialog->iconField()->setCursorPosition(1);
    QTest::keyClicks(dialog->iconField(), QStringLiteral("k"));
    QCOMPARE(dialog->iconField()->text(), QStringLiteral("k"));
    QCOMPARE(dialog->preview()->drawnIcon(), QStringLiteral("k"));

    dialog->swatch()->click();
    // The picker opens on top of the edit dialog, so two dialogs are open now and the picker must
    // be the last in the list.
    auto* picker = topDialog<ColourPickerDialog>();
    QVERIFY(picker);
    // The page is chosen first because a family index counts within the page shown. Index 5 with
    // its main shade gives 2196F3 on the primary page, while the accent page has other shades.
    picker->showPage(ColourPickerDialog::Page::Primary);
    picker->chooseFamily(5); // blue, its shade 500
    picker->firstButton()->click();
    // The edit dialog takes over the picked colour only once the picker's result reaches it, so
    // the test waits before it looks at the preview or saves.
    QVERIFY(test::processEventsUntil([&] { return dialog->chosenColour() == QColor(0xFF2196F3); }));
    QCOMPARE(dialog->preview()->drawnColour(), QColor(0xFF2196F3));

    dialog->firstButton()->click();
    QVERIFY(test::processEventsUntil([&] { return !changed.received().empty(); }));
    // The colour is stored as six upper-case hex digits without "#" or alpha: 0xFF2196F3 becomes
    // "2196F3".
    QCOMPARE(m_vault->folderColumn(bank, QStringLiteral("PassClassColor")).toString(),
             QStringLiteral("2196F3"));
    QCOMPARE(m_vault->folderColumn(bank, QStringLiteral("PassClassIcon")).toString(), QStringLiteral("k"));
    QCOMPARE(m_vault->folderName(bank), QStringLiteral("Bank"));
}

// Leaves the dialog in three ways, by the second button, the close button and Escape, each time
// with a changed name in the field. None of them may save.
void TestFolderDialogs::editFolderCancelWritesNothing()
{
    const qint64 bank = addFolder(QStringLiteral("Bank"));
    m_vault->reloadFolders();
    // An unchanged time stamp shows that the row was not written at all. Comparing the name alone
    // would miss a save that put the old values back.
    const QVariant stamp = m_vault->folderColumn(bank, QStringLiteral("PassClassLastUpdate"));
    test::EventRecorder<FoldersChanged> changed;

    for (int way = 0; way < 3; ++way) {
        QPointer<EditFolderDialog> dialog = EditFolderDialog::open(m_window.get(), bank);
        QVERIFY(test::processEventsUntil([&] { return dialog->folder().has_value(); }));
        replaceText(dialog->nameField()->lineEdit(), QStringLiteral("Other"));
        if (way == 0) {
            dialog->secondButton()->click();
        } else if (way == 1) {
            dialog->closeButton()->click();
        } else {
            QTest::keyClick(dialog->nameField()->lineEdit(), Qt::Key_Escape);
        }
        QVERIFY(noDialogOpen());
    }
    test::drainEvents();
    QVERIFY(changed.received().empty());
    QCOMPARE(m_vault->folderName(bank), QStringLiteral("Bank"));
    QCOMPARE(m_vault->folderColumn(bank, QStringLiteral("PassClassLastUpdate")), stamp);
}

// Uses an active and a trashed entry in the folder and one entry in another folder. Both entries
// of the deleted folder move to folder 0 and keep their status, while the third must not be
// touched.
void TestFolderDialogs::deleteFolderMovesItsEntriesToNoFolder()
{
    const qint64 bank = addFolder(QStringLiteral("Bank"));
    const qint64 cards = addFolder(QStringLiteral("Cards"));
    const qint64 active = addItem(QStringLiteral("online banking"), bank);
    const qint64 trashed = addItem(QStringLiteral("old pin"), bank);
    test::await(ItemRepository::trashItem(trashed));
    const qint64 elsewhere = addItem(QStringLiteral("visa"), cards);
    m_vault->reloadFolders();
    test::EventRecorder<FoldersChanged> changed;

    QPointer<DeleteFolderDialog> dialog = DeleteFolderDialog::open(m_window.get(), bank);
    QVERIFY(dialog->folder().has_value() || !dialog->content()->isVisible());
    QVERIFY(test::processEventsUntil([&] { return dialog->folder().has_value(); }));
    QCOMPARE(dialog->content()->findChild<QLabel*>(QStringLiteral("question"))->text(),
             translate(QStringLiteral("delete_folder_title")));
    // The label puts one space before the name and three after it, and the comparison includes
    // them.
    QCOMPARE(dialog->content()->findChild<QLabel*>(QStringLiteral("name"))->text(),
             QStringLiteral(" Bank   "));
    dialog->firstButton()->click();
    QVERIFY(noDialogOpen());
    QVERIFY(test::processEventsUntil([&] { return !changed.received().empty(); }));

    // The folder's row is not removed; it stays in the table with status 3, which is why its
    // columns can still be read here.
    QCOMPARE(m_vault->folderColumn(bank, QStringLiteral("Status")).toInt(), 3);
    QCOMPARE(m_vault->itemColumn(active, QStringLiteral("PassItemClassID")).toLongLong(), 0);
    QCOMPARE(m_vault->itemColumn(active, QStringLiteral("Status")).toInt(), 1);
    QCOMPARE(m_vault->itemColumn(trashed, QStringLiteral("PassItemClassID")).toLongLong(), 0);
    QCOMPARE(m_vault->itemColumn(trashed, QStringLiteral("Status")).toInt(), 2);
    QCOMPARE(m_vault->itemColumn(elsewhere, QStringLiteral("PassItemClassID")).toLongLong(), cards);
    // The active entry is listed under no folder with its title; the trashed one stays in the trash.
    const QList<VaultItem> unfiled = test::await(ItemRepository::listItems(0));
    // Both entries now have folder 0, so a count of one shows that the list leaves out the trashed
    // one by its status. The list for -1 holds that one instead.
    QCOMPARE(unfiled.size(), 1);
    QCOMPARE(unfiled.first().name, std::optional<QString>(QStringLiteral("online banking")));
    QCOMPARE(test::await(ItemRepository::listItems(-1)).size(), 1);
}

// The same dialog does two different things depending on where the entry is. An active entry goes
// from status 1 to 2 and keeps its files; one already in the trash goes to 3 and loses them.
void TestFolderDialogs::deleteItem_data()
{
    QTest::addColumn<bool>("inTrash");
    QTest::addColumn<QString>("questionKey");
    QTest::addColumn<int>("statusAfter");
    QTest::addColumn<bool>("filesKept");

    QTest::newRow("in the trash: deleted with its files") << true << "completely_delete_title" << 3 << false;
    QTest::newRow("active: moved to the trash") << false << "delete_title" << 2 << true;
}

void TestFolderDialogs::deleteItem()
{
    QFETCH(bool, inTrash);
    QFETCH(QString, questionKey);
    QFETCH(int, statusAfter);
    QFETCH(bool, filesKept);
    const qint64 bank = addFolder(QStringLiteral("Bank"));
    const qint64 id = addItem(QStringLiteral("online banking"), bank, QByteArray("picture bytes"),
                              QByteArray("voice bytes"));
    if (inTrash) {
        test::await(ItemRepository::trashItem(id));
    }
    // Both file names are built from the entry's GUID, so it is read before the dialog can change
    // anything. The same two paths are checked again at the end.
    const QString guid = m_vault->itemColumn(id, QStringLiteral("PassItemGUID")).toString();
    const QStringList files{SignedInUser::directory() + QStringLiteral("/") + guid + QStringLiteral("_i.l"),
                            SignedInUser::directory() + QStringLiteral("/") + guid + QStringLiteral("_a.l")};
    // Without this check, the row that expects the files to be gone would also pass if they had
    // never been written.
    for (const QString& file : files) {
        QVERIFY2(QFile::exists(file), qPrintable(file));
    }
    test::EventRecorder<ItemStatusChanged> statusChanged;

    QPointer<DeleteItemDialog> dialog = DeleteItemDialog::open(m_window.get(), id);
    QVERIFY(dialog->item().has_value() || !dialog->content()->isVisible());
    QVERIFY(test::processEventsUntil([&] { return dialog->item().has_value(); }));
    QCOMPARE(dialog->content()->findChild<QLabel*>(QStringLiteral("question"))->text(),
             translate(questionKey));
    QCOMPARE(dialog->content()->findChild<QLabel*>(QStringLiteral("name"))->text(),
             QStringLiteral(" online banking   "));
    dialog->firstButton()->click();
    QVERIFY(noDialogOpen());
    // The files are checked right after this event without another wait, so they must already be
    // gone when the event of a final delete arrives.
    QVERIFY(test::processEventsUntil([&] { return !statusChanged.received().empty(); }));

    QCOMPARE(statusChanged.received().front().itemId, id);
    QCOMPARE(m_vault->itemColumn(id, QStringLiteral("Status")).toInt(), statusAfter);
    for (const QString& file : files) {
        QCOMPARE(QFile::exists(file), filesKept);
    }
}

// Guards the colour tables, whose order matters because families and shades are chosen by index:
// blue is family 5 and teal is family 8 elsewhere in these tests. The accent page has the first 16
// families only, without brown, grey and blueGrey.
void TestFolderDialogs::colourPickerPalettes()
{
    using Page = ColourPickerDialog::Page;
    const QStringList primaryNames{"red",        "pink",      "purple", "deepPurple", "indigo",
                                   "blue",       "lightBlue", "cyan",   "teal",       "green",
                                   "lightGreen", "lime",      "yellow", "amber",      "orange",
                                   "deepOrange", "brown",     "grey",   "blueGrey"};
    struct Expected
    {
        Page page;
        QStringList names;
        QStringList shadeNames;
    };
    const Expected pages[] = {
        {Page::Primary, primaryNames, {"50", "100", "200", "300", "400", "500", "600", "700", "800", "900"}},
        {Page::Accent, primaryNames.mid(0, 16), {"A100", "A200", "A400", "A700"}},
    };
    for (const Expected& expected : pages) {
        const QList<ColourPickerDialog::Family>& families = ColourPickerDialog::families(expected.page);
        QStringList names;
        // Starts empty for each page, so a value may appear on both pages but not twice on one.
        // The primary page must give 19 x 10 = 190 different values and the accent page 16 x 4 =
        // 64.
        QSet<QRgb> seen;
        for (const ColourPickerDialog::Family& family : families) {
            names << family.name;
            QCOMPARE(family.shadeNames, expected.shadeNames);
            QCOMPARE(family.shades.size(), expected.shadeNames.size());
            for (QRgb shade : family.shades) {
                // The shades must be opaque, since a vault colour has no place for alpha.
                QCOMPARE(qAlpha(shade), 255);
                seen.insert(shade);
            }
        }
        QCOMPARE(names, expected.names);
        // No value written twice by mistake.
        QCOMPARE(seen.size(), int(families.size() * expected.shadeNames.size()));
    }
    // The red and the blue the vault itself uses for missing and default colours.
    QCOMPARE(ColourPickerDialog::families(Page::Primary)[0].shades[5], QRgb(0xFFF44336));
    QCOMPARE(ColourPickerDialog::families(Page::Primary)[5].shades[5], QRgb(0xFF2196F3));
}

// Only confirming after a choice gives a new colour. Each other way, including a confirm without a
// choice, must return the colour the picker was opened with.
void TestFolderDialogs::colourPickerResults_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("choose");
    QTest::addColumn<QRgb>("expected");

    // This colour is in neither palette, so getting it back shows that it was kept as it was and
    // not replaced by a nearby swatch.
    const QRgb initial = 0xFF123456;
    const QRgb tealA400 = 0xFF1DE9B6;
    QTest::newRow("confirm after choosing") << "confirm" << true << tealA400;
    QTest::newRow("confirm without choosing") << "confirm" << false << initial;
    QTest::newRow("cancel after choosing") << "cancel" << true << initial;
    QTest::newRow("close button") << "close" << true << initial;
    QTest::newRow("escape") << "escape" << true << initial;
    QTest::newRow("window goes away") << "window" << true << initial;
}

void TestFolderDialogs::colourPickerResults()
{
    QFETCH(QString, way);
    QFETCH(bool, choose);
    QFETCH(QRgb, expected);

    // pick() has opened the dialog by the time it returns, so the picker can be looked up at once.
    // The task stays pending until the dialog is left and is awaited at the end.
    QCoro::Task<QColor> picking =
        ColourPickerDialog::pick(m_window.get(), QStringLiteral("Choose"), QColor::fromRgba(0xFF123456));
    auto* picker = topDialog<ColourPickerDialog>();
    QVERIFY(picker);
    QCOMPARE(picker->titleLabel()->text(), QStringLiteral("Choose"));
    if (choose) {
        picker->findChild<QPushButton*>(QStringLiteral("accentPage"))->click();
        QCOMPARE(picker->page(), ColourPickerDialog::Page::Accent);
        picker->chooseFamily(8); // teal
        // The shade comes after the family, because choosing a family selects its main shade.
        // Index 2 in A100, A200, A400, A700 is A400, which for teal is 1DE9B6.
        picker->chooseShade(2);  // A400
    }
    if (way == QLatin1String("confirm")) {
        picker->firstButton()->click();
    } else if (way == QLatin1String("cancel")) {
        picker->secondButton()->click();
    } else if (way == QLatin1String("close")) {
        picker->closeButton()->click();
    } else if (way == QLatin1String("escape")) {
        QTest::keyClick(picker, Qt::Key_Escape);
    } else {
        // Destroys the window while the task is still waiting. The task must finish with the
        // initial colour and not hang, and the picker pointer must not be used from here on.
        m_window.reset();
    }
    QCOMPARE(test::await(std::move(picking)).rgba(), expected);
}

// The picker must find F50057 by itself: it is on the accent page, in family 1 at shade 2. The
// dialog lives on the stack with the window as parent, which works because it is destroyed at the
// end of the test, before cleanup() deletes the window.
void TestFolderDialogs::colourPickerOpensOnTheInitialSwatch()
{
    ColourPickerDialog picker(m_window.get(), QStringLiteral("Choose"), QColor(0xFFF50057)); // pink A400
    QCOMPARE(picker.page(), ColourPickerDialog::Page::Accent);
    QCOMPARE(picker.familyIndex(), 1);
    QCOMPARE(picker.shadeIndex(), 2);

    // Choosing a colour takes its main shade; the mark follows.
    picker.showPage(ColourPickerDialog::Page::Primary);
    // The chosen colour is an accent colour, so no family on the primary page is marked, and -1
    // stands for that.
    QCOMPARE(picker.familyIndex(), -1);
    picker.chooseFamily(0);
    QCOMPARE(picker.shadeIndex(), 5);
    QCOMPARE(picker.chosenColour(), QColor(0xFFF44336));
    // Old swatches are deleted later, through the event loop, and until then findChildren() would
    // still return them. Running the deferred deletes now leaves the ten shades of the primary
    // page to be counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the accent page's swatches
    const QList<QToolButton*> shades = picker.findChildren<QToolButton*>(QStringLiteral("shadeSwatch"));
    QCOMPARE(shades.size(), 10);
    // Clicking a shade swatch (rebuilt from its own click) chooses it.
    for (QToolButton* shade : shades) {
        // The swatch is found by its own property and not by its place in the list. Index 9 is the
        // last of the ten, shade 900, and differs from the main shade 5 already chosen.
        if (shade->property("shadeIndex").toInt() == 9) {
            shade->click();
        }
    }
    QCOMPARE(picker.chosenColour().rgba(),
             ColourPickerDialog::families(ColourPickerDialog::Page::Primary)[0].shades[9]);
}

// The test class is defined in a .cpp file, so the code moc generates for its Q_OBJECT has to be
// included below, after the class.
KAVIRA_UI_TEST_MAIN(TestFolderDialogs)
#include "TestFolderDialogs.moc"
