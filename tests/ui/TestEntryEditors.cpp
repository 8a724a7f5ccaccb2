// The two entry editors against a real vault: the save checks (one error per attempt), what a new
// entry gets, where an edited entry lands, the icon character, the colour, the blank picture kept
// when the picture editor is left unsaved, the lists of the two drop-down fields, the strength, and
// cancel writing nothing (read back over a plain sqlite3 connection).
#include "UiTestMain.h"
#include "VaultSession.h"
#include "account/ui/FormField.h"
#include "attachments/AttachmentStore.h"
#include "attachments/TemporaryFolder.h"
#include "attachments/ui/PictureFile.h"
#include "protect/PasswordStrength.h"
#include "screens/vault/ColourPickerDialog.h"
#include "screens/vault/GlyphButton.h"
#include "screens/vault/ItemBadge.h"
#include "screens/vault/ItemEditor.h"
#include "screens/vault/NewItemEditor.h"
#include "screens/vault/PasswordGeneratorDialog.h"
#include "screens/vault/PictureEditorDialog.h"
#include "screens/vault/PictureRow.h"
#include "screens/vault/StrengthBar.h"
#include "screens/vault/VaultColors.h"
#include "shell/ui/ButtonKeys.h"
#include "shell/ui/Feedback.h"
#include "shell/ui/OverlayDialog.h"
#include "shell/ui/ToastLayer.h"
#include "store/ItemRepository.h"
#include "store/SettingsRepository.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace kavira;

namespace {

qint64 addFolder(const QString& name)
{
    return test::await(FolderRepository::createFolder(name));
}

// The picture can be any bytes, as some tests compare it without drawing it. The login is derived
// from the title, so that a1 gets "login of a1" and a test can tell whose login a page has loaded.
// Folder id 0 puts the entry in no folder.
qint64 addEntry(const QString& title, qint64 folderId, std::optional<QByteArray> picture = std::nullopt)
{
    VaultItem item;
    item.folderId = folderId;
    item.name = title;
    item.loginName = QStringLiteral("login of ") + title;
    item.password = QStringLiteral("pw");
    return test::await(ItemRepository::createItem(item, std::move(picture), std::nullopt));
}

QStringList titlesIn(qint64 folderId)
{
    // Gives the titles in the order of the repository's list, with an empty string for an entry
    // without a title, so that positions and count stay right. Reading the list also numbers the
    // entries, which editPlacesTheEntry() relies on.
    QStringList titles;
    for (const VaultItem& item : test::await(ItemRepository::listItems(folderId))) {
        titles.append(item.name.value_or(QString()));
    }
    return titles;
}

// Types into a line edit as a user would: the whole text replaced.
void typeInto(QLineEdit* edit, const QString& text)
{
    // Real key presses make the field report edited text and run its completer, which setText()
    // would not do. With an empty text the Backspace alone remains and the field ends up empty.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

} // namespace

class TestEntryEditors : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this and cleanup() around each test and around each row of its data, so no row
    // sees the vault, window or counts of another.
    void init();
    void cleanup();
    void saveChecks_data();
    void saveChecks();
    void newEntryGetsIconColourAndLastPlace();
    void editPlacesTheEntry_data();
    void editPlacesTheEntry();
    void iconFieldKeepsOneCharacter_data();
    void iconFieldKeepsOneCharacter();
    void colourSwatchPicksTheColour();
    void blankPictureStaysWhenTheEditorIsLeftUnsaved();
    void dropDownLists();
    void strengthFollowsEveryChange();
    void generatorFillsThePassword_data();
    void generatorFillsThePassword();
    void generatorFromTheKeyboard();
    void generatorKeepsItsPlaceWhenTheKindChanges();
    void passwordIsHiddenUntilShown();
    void pictureButtonsKeepTheKeyboardFocus();
    void editKeepsWhatASyncWroteMeanwhile();
    void editPictureActions_data();
    void editPictureActions();
    void tabGoesTopToBottom();
    void cancelWritesNothing_data();
    void cancelWritesNothing();

private:
    NewItemEditor* openNew();
    ItemEditor* openEdit(qint64 id);
    void chooseFolderByName(EntryEditorPage* page, const QString& name);
    // Looks at the dialog opened last and at no other. It gives nullptr both when none is open and
    // when the last one is of another type, so a wait for its absence ends once that dialog is no
    // longer on top.
    template <class D> D* topDialog() const
    {
        const QList<OverlayDialog*> open = OverlayDialog::openDialogs(m_window.get());
        return open.isEmpty() ? nullptr : qobject_cast<D*>(open.last());
    }

    std::unique_ptr<test::VaultSession> m_vault;
    std::unique_ptr<QWidget> m_window;
    // Counted by the two callbacks that openNew() and openEdit() hand to the page; they show how
    // the page was left without a pane around it.
    int m_saved = 0;
    int m_cancelled = 0;
};

void TestEntryEditors::init()
{
    ButtonKeys::install(); // Enter presses the focused button, as the program sets it up at start
    m_vault = std::make_unique<test::VaultSession>();
    m_window = std::make_unique<QWidget>();
    m_window->resize(1200, 800);
    // The layout has to exist before a page is opened: openNew() and openEdit() add their page to
    // it without asking whether there is one.
    new QVBoxLayout(m_window.get());
    m_window->show();
    // The test object lives through all the tests, so the counts of the previous one have to be
    // put back to zero.
    m_saved = 0;
    m_cancelled = 0;
}

void TestEntryEditors::cleanup()
{
    // The window goes first and takes its pages with it while the vault they work on still exists.
    m_window.reset();
    m_vault.reset();
}

NewItemEditor* TestEntryEditors::openNew()
{
    // Takes in the folders that the test has just added, before the page reads the list. The same
    // holds for openEdit().
    m_vault->reloadFolders();
    // The first callback is for cancel, the second for save. The page belongs to the window, but a
    // test may delete it earlier to check what it leaves behind.
    auto* page = new NewItemEditor({[this] { ++m_cancelled; }, [this] { ++m_saved; }}, m_window.get());
    m_window->layout()->addWidget(page);
    page->show();
    // A page that does not get ready in time is still returned, with a warning in the log; the
    // checks of the calling test then decide.
    if (!test::processEventsUntil([&] { return page->isReady(); })) {
        qWarning("the new-entry page did not read the titles");
    }
    return page;
}

ItemEditor* TestEntryEditors::openEdit(qint64 id)
{
    m_vault->reloadFolders();
    // The page finds its entry in the shared view state, so it is set before the page is built.
    // The two attachment flags outlive a page and are cleared, or a change made in an earlier test
    // could count for this entry.
    VaultViewState::instance().setEditedItem(test::await(ItemRepository::getItem(id)));
    AppState::instance().pictureChanged = false;
    AppState::instance().audioChanged = false;
    auto* page = new ItemEditor({[this] { ++m_cancelled; }, [this] { ++m_saved; }}, m_window.get());
    m_window->layout()->addWidget(page);
    page->show();
    if (!test::processEventsUntil([&] { return page->isReady(); })) {
        qWarning("the edit page did not read the entry");
    }
    return page;
}

// As a user does it: types part of the name, then picks the folder from the filtered list.
void TestEntryEditors::chooseFolderByName(EntryEditorPage* page, const QString& name)
{
    QComboBox* field = page->folderField();
    // Two letters are enough to run the filter: for "Mail" the field holds "Ma", and the
    // completer's model then has just the folders that match. A folder that the filter drops is
    // reported as not offered, even if it exists.
    typeInto(field->lineEdit(), name.left(2));
    QCompleter* completer = field->completer();
    QAbstractItemModel* shown = completer->completionModel();
    for (int row = 0; row < shown->rowCount(); ++row) {
        const QModelIndex index = shown->index(row, 0);
        if (index.data().toString() == name) {
            // The index comes from the filtered model, as it does when Qt itself reports a pick
            // from the popup.
            Q_EMIT completer->activated(index);
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("%1 is not offered after typing %2").arg(name, name.left(2))));
}

void TestEntryEditors::saveChecks_data()
{
    // The chosen folder is applied before folderText is typed, so a row with both describes a user
    // who picks a folder and then types over it.
    QTest::addColumn<QString>("folderText");
    QTest::addColumn<bool>("chooseFolder");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("folderError");
    QTest::addColumn<QString>("titleError");
    QTest::addColumn<bool>("stored");

    const QString noFolder = QStringLiteral("A folder name is required.");
    const QString noTitle = QStringLiteral("Please enter a title.");
    // The folder is checked first and the attempt ends there, so the missing title goes
    // unmentioned until the folder is right.
    QTest::newRow("both empty: only the folder error") << "" << false << "" << noFolder << "" << false;
    QTest::newRow("a folder name typed, not chosen") << "Mail" << false << "Inbox" << noFolder << "" << false;
    // Mail is picked and then replaced by "Mai". Typing drops the choice, so the save is refused
    // although a folder had been chosen.
    QTest::newRow("chosen, then typed over") << "Mai" << true << "Inbox" << noFolder << "" << false;
    QTest::newRow("folder chosen, title empty") << "" << true << ""
                                                << "" << noTitle << false;
    // Three spaces count as a title: the check asks whether there is any text, not whether it can
    // be seen.
    QTest::newRow("a title of spaces is filled") << "" << true << "   "
                                                 << ""
                                                 << "" << true;
    QTest::newRow("folder and title") << "" << true << "Inbox"
                                      << ""
                                      << "" << true;
}

void TestEntryEditors::saveChecks()
{
    QFETCH(QString, folderText);
    QFETCH(bool, chooseFolder);
    QFETCH(QString, title);
    QFETCH(QString, folderError);
    QFETCH(QString, titleError);
    QFETCH(bool, stored);

    addFolder(QStringLiteral("Mail"));
    NewItemEditor* page = openNew();
    // An error of an earlier attempt stays until this attempt clears it.
    page->save();
    QCOMPARE(page->folderError(), QStringLiteral("A folder name is required."));

    if (chooseFolder) {
        chooseFolderByName(page, QStringLiteral("Mail"));
        QCOMPARE(page->folderField()->currentText(), QStringLiteral("Mail"));
    }
    if (!folderText.isEmpty()) {
        typeInto(page->folderField()->lineEdit(), folderText);
    }
    page->titleField()->lineEdit()->setText(title);
    test::EventRecorder<ItemCreated> created;
    page->save();
    QCOMPARE(page->folderError(), folderError);
    QCOMPARE(page->titleError(), titleError);
    // For a new entry the page reports the save before save() returns, while the stored entry is
    // announced later. That is why the count is checked at once and the event is waited for.
    QCOMPARE(m_saved, stored ? 1 : 0);
    if (stored) {
        QVERIFY(test::processEventsUntil([&] { return !created.received().empty(); }));
    } else {
        // A refused save must write nothing. Draining gives a write that was started all the same
        // the time to land before the rows are counted.
        test::drainEvents();
    }
    QCOMPARE(m_vault->scalar(QStringLiteral("SELECT count(*) FROM PassItem")).toInt(), stored ? 1 : 0);
}

void TestEntryEditors::newEntryGetsIconColourAndLastPlace()
{
    const qint64 mail = addFolder(QStringLiteral("Mail"));
    addEntry(QStringLiteral("first"), mail);
    addEntry(QStringLiteral("second"), mail);
    // Set before the page is opened, so that the new entry takes its colour from the setting and
    // not from a built-in default.
    test::await(SettingsRepository::setSetting(QStringLiteral("DefaultColor"), QStringLiteral("9C27B0")));

    NewItemEditor* page = openNew();
    chooseFolderByName(page, QStringLiteral("Mail"));
    page->titleField()->lineEdit()->setText(QStringLiteral("ab"));
    page->loginField()->setText(QStringLiteral("me"));
    // The fields count from 0 and the stored members from 1, so the text typed into field 2 is
    // found in other3. The line break has to survive.
    page->otherField(2)->setPlainText(QStringLiteral("line 1\nline 2"));
    test::EventRecorder<ItemCreated> created;
    page->save();
    QVERIFY(test::processEventsUntil([&] { return !created.received().empty(); }));
    const qint64 id = created.received().front().itemId;
    // The icon is made from the title: "ab" gives its first letter as a capital, "A".
    QCOMPARE(m_vault->itemColumn(id, QStringLiteral("PassItemIcon")).toString(), QStringLiteral("A"));
    QCOMPARE(m_vault->itemColumn(id, QStringLiteral("PassItemColor")).toString(), QStringLiteral("9C27B0"));
    QCOMPARE(m_vault->itemColumn(id, QStringLiteral("PassItemClassID")).toLongLong(), mail);
    QCOMPARE(titlesIn(mail), (QStringList{"first", "second", "ab"}));
    const VaultItem stored = *test::await(ItemRepository::getItem(id));
    QCOMPARE(stored.loginName, std::optional<QString>(QStringLiteral("me")));
    QCOMPARE(stored.other3, std::optional<QString>(QStringLiteral("line 1\nline 2")));
    QCOMPARE(stored.isImage, 0);
    QCOMPARE(stored.isAudio, 0);
}

void TestEntryEditors::editPlacesTheEntry_data()
{
    QTest::addColumn<QString>("moveTo");
    QTest::addColumn<QStringList>("home");
    QTest::addColumn<QStringList>("other");

    // The star shows the new title, so each row checks the edit and the place together. Moved to
    // Bank, a1 comes after b1 and b2, and Mail closes up to a2 and a3.
    QTest::newRow("another folder: its end")
        << "Bank" << QStringList{"a2", "a3"} << QStringList{"b1", "b2", "a1*"};
    // Choosing the folder the entry is already in is not a move: a1 stays ahead of a2 and a3 and
    // is not sent to the end.
    QTest::newRow("the same folder: its place")
        << "Mail" << QStringList{"a1*", "a2", "a3"} << QStringList{"b1", "b2"};
}

void TestEntryEditors::editPlacesTheEntry()
{
    QFETCH(QString, moveTo);
    QFETCH(QStringList, home);
    QFETCH(QStringList, other);

    const qint64 mail = addFolder(QStringLiteral("Mail"));
    const qint64 bank = addFolder(QStringLiteral("Bank"));
    const qint64 a1 = addEntry(QStringLiteral("a1"), mail);
    addEntry(QStringLiteral("a2"), mail);
    addEntry(QStringLiteral("a3"), mail);
    addEntry(QStringLiteral("b1"), bank);
    addEntry(QStringLiteral("b2"), bank);
    titlesIn(mail); // numbered 1, 2, 3 as the list shows them
    titlesIn(bank);

    ItemEditor* page = openEdit(a1);
    // The page must show the stored entry before anything is changed; otherwise the save could
    // write fields that were never loaded.
    QCOMPARE(page->chosenFolderId(), std::optional<qint64>(mail));
    QCOMPARE(page->folderField()->currentText(), QStringLiteral("Mail"));
    QCOMPARE(page->titleField()->currentText(), QStringLiteral("a1"));
    QCOMPARE(page->loginField()->text(), QStringLiteral("login of a1"));
    chooseFolderByName(page, moveTo);
    page->titleField()->lineEdit()->setText(QStringLiteral("a1*"));
    test::EventRecorder<ItemsChanged> changed;
    page->save();
    QVERIFY(test::processEventsUntil([&] { return m_saved == 1; }));
    // One save gives one event, so listeners do not refresh twice, and the edited entry is left
    // selected.
    QCOMPARE(changed.received().size(), size_t(1));
    QCOMPARE(VaultViewState::instance().selectedItemId(), a1);
    QCOMPARE(titlesIn(mail), home);
    QCOMPARE(titlesIn(bank), other);
}

void TestEntryEditors::iconFieldKeepsOneCharacter_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");

    const QString key = QString::fromUtf8("\xF0\x9F\x94\x91"); // a surrogate pair
    // The field starts with "A", "k" is inserted after it, and the newcomer wins: what remains is
    // "k".
    QTest::newRow("a second character: the last one") << "A"
                                                      << "k"
                                                      << "k";
    QTest::newRow("into an empty field") << ""
                                         << "z"
                                         << "z";
    QTest::newRow("an emoji alone stays whole") << "" << key << key;
    // The emoji takes two units of a QString, so keeping just the last unit would leave half a
    // character. Here the "A" goes and both units stay.
    QTest::newRow("an emoji after a letter stays whole") << "A" << key << key;
}

void TestEntryEditors::iconFieldKeepsOneCharacter()
{
    QFETCH(QString, before);
    QFETCH(QString, typed);
    QFETCH(QString, kept);

    // Folder id 0 is no obstacle on the edit page, which saves such an entry; the new-entry page
    // insists on a chosen folder.
    const qint64 id = addEntry(QStringLiteral("Mail"), 0);
    ItemEditor* page = openEdit(id);
    QCOMPARE(page->iconField()->text(), QStringLiteral("M"));
    page->iconField()->setText(before);
    // Moves the cursor behind the text without selecting it. With a selection, insert() would
    // replace the old character and the field would have nothing to shorten.
    page->iconField()->end(false);
    // Typed at the end, as a keyboard or an emoji picker puts it there.
    page->iconField()->insert(typed);
    QCOMPARE(page->iconField()->text(), kept);
    // The preview follows the field at once, before anything is saved.
    QCOMPARE(page->preview()->drawnIcon(), kept);
    page->save();
    QVERIFY(test::processEventsUntil([&] { return m_saved == 1; }));
    QCOMPARE(m_vault->itemColumn(id, QStringLiteral("PassItemIcon")).toString(), kept);
}

void TestEntryEditors::colourSwatchPicksTheColour()
{
    const qint64 id = addEntry(QStringLiteral("Mail"), 0);
    test::await(ItemRepository::getItem(id)); // created with the default colour
    ItemEditor* page = openEdit(id);
    // The column holds the colour as text, so it goes through the program's own conversion before
    // it is compared with the page.
    QCOMPARE(page->chosenColour(),
             VaultColors::colourOf(m_vault->itemColumn(id, "PassItemColor").toString()));

    page->colourSwatch()->click();
    auto* picker = topDialog<ColourPickerDialog>();
    QVERIFY(picker);
    QCOMPARE(picker->titleLabel()->text(), QStringLiteral("Choose a Color"));
    picker->showPage(ColourPickerDialog::Page::Primary);
    picker->chooseFamily(8); // teal, its shade 500
    picker->firstButton()->click();
    // The picked colour is FF009688 on the page and in the preview, and the save stores it as
    // 009688, without the opacity.
    QVERIFY(test::processEventsUntil([&] { return page->chosenColour() == QColor(0xFF009688); }));
    QCOMPARE(page->preview()->drawnColour(), QColor(0xFF009688));
    page->save();
    QVERIFY(test::processEventsUntil([&] { return m_saved == 1; }));
    QCOMPARE(m_vault->itemColumn(id, QStringLiteral("PassItemColor")).toString(), QStringLiteral("009688"));
}

void TestEntryEditors::blankPictureStaysWhenTheEditorIsLeftUnsaved()
{
    addFolder(QStringLiteral("Mail"));
    NewItemEditor* page = openNew();
    chooseFolderByName(page, QStringLiteral("Mail"));
    page->titleField()->lineEdit()->setText(QStringLiteral("with picture"));
    page->pictureRow()->findChildren<QToolButton*>().first()->click(); // "new", the only one shown
    auto* editor = topDialog<PictureEditorDialog>();
    QVERIFY(editor);
    // The picture editor works on a plain file in the temporary folder. The end of this test
    // checks that the file does not outlive the page.
    QCOMPARE(editor->filePath(), TemporaryFolder::picturePath());
    editor->secondButton()->click(); // cancel
    QVERIFY(test::processEventsUntil([&] { return !topDialog<PictureEditorDialog>(); }));
    // Asking for a new picture gives the page a blank one before the editor opens, and leaving the
    // editor does not take it back.
    QVERIFY(page->picture().has_value());

    test::EventRecorder<ItemCreated> created;
    page->save();
    QVERIFY(test::processEventsUntil([&] { return !created.received().empty(); }));
    const qint64 id = created.received().front().itemId;
    QCOMPARE(m_vault->itemColumn(id, QStringLiteral("PassItemIsImage")).toInt(), 1);
    const QString guid = m_vault->itemColumn(id, QStringLiteral("PassItemGUID")).toString();
    const std::optional<QByteArray> stored =
        test::await(AttachmentStore::readAttachment(guid, AttachmentKind::Picture));
    QVERIFY(stored);
    const QImage image = QImage::fromData(*stored, "PNG");
    QCOMPARE(image.size(), QSize(1080, 1920));
    // The first pixel, the middle and the last one: in a picture of 1080 by 1920 the last is at
    // 1079,1919.
    for (const QPoint& at : {QPoint(0, 0), QPoint(540, 960), QPoint(1079, 1919)}) {
        QCOMPARE(image.pixelColor(at), QColor(Qt::white));
    }
    // The page is gone: so is the plain picture it wrote.
    delete page;
    QVERIFY(!QFile::exists(TemporaryFolder::picturePath()));
}

void TestEntryEditors::dropDownLists()
{
    const qint64 mail = addFolder(QStringLiteral("Mail"));
    const qint64 bank = addFolder(QStringLiteral("Bank"));
    addEntry(QStringLiteral("Alpha"), mail);
    addEntry(QStringLiteral("Alpha"), bank);
    const qint64 trashed = addEntry(QStringLiteral("Gone"), bank);
    // The two ways of removing an entry differ here: the trashed "Gone" is still suggested as a
    // title, while "Deleted" is not.
    test::await(ItemRepository::trashItem(trashed));
    const qint64 deleted = addEntry(QStringLiteral("Deleted"), bank);
    test::await(ItemRepository::deleteItem(deleted, m_vault->itemColumn(deleted, "PassItemGUID").toString()));

    NewItemEditor* page = openNew();
    // No folder offered, the trash never; then the real folders.
    QCOMPARE(page->folderChoices(), (QList<qint64>{0, mail, bank}));
    QStringList titles = page->titleSuggestions();
    // Sorted because the order of the suggestions is not what is checked. Equal titles are not
    // merged, so "Alpha" comes once for each of its two entries.
    titles.sort();
    QCOMPARE(titles, (QStringList{"Alpha", "Alpha", "Gone"}));

    // Typing filters the titles and free text stays.
    typeInto(page->titleField()->lineEdit(), QStringLiteral("lph"));
    // "lph" stands in the middle of "Alpha", so the filter has to look inside the titles and not
    // just at their start; both entries match.
    QCOMPARE(page->titleField()->completer()->completionCount(), 2);
    typeInto(page->titleField()->lineEdit(), QStringLiteral("Brand new"));
    QCOMPARE(page->titleField()->currentText(), QStringLiteral("Brand new"));
}

void TestEntryEditors::strengthFollowsEveryChange()
{
    NewItemEditor* page = openNew();
    QCOMPARE(page->strength(), 0.0);
    // Weak and strong passwords follow each other and the last one is empty, so the value has to
    // fall as well as rise. The page, its bar and the estimate must agree after each change.
    for (const QString& password : {QStringLiteral("a"), QStringLiteral("password"),
                                    QStringLiteral("x7#Kq!9vLm$2Tr@w5ZpQ"), QString()}) {
        page->passwordField()->setText(password);
        QCOMPARE(page->strength(), PasswordStrength::estimate(password));
        QCOMPARE(page->strengthBar()->strength(), page->strength());
    }
    page->passwordField()->setText(QStringLiteral("x7#Kq!9vLm$2Tr@w5ZpQ"));
    // Pins the scale from above as well: a random password of 20 characters must reach at least
    // 0.7, and clearing the field must bring the bar back to 0.
    QVERIFY(page->strength() >= 0.7);
    page->passwordField()->clear();
    QCOMPARE(page->strengthBar()->strength(), 0.0);
}

void TestEntryEditors::generatorFillsThePassword_data()
{
    QTest::addColumn<QString>("recipe");
    QTest::addColumn<bool>("take");
    QTest::addColumn<QString>("pattern"); // what the field must hold afterwards

    // The range covers the printable ASCII characters without the space, so a blank in a generated
    // password fails the row.
    QTest::newRow("default: 20 of all classes") << "" << true << R"(^[\x21-\x7E]{20}$)";
    QTest::newRow("32 characters") << "length 32" << true << R"(^[\x21-\x7E]{32}$)";
    // With the look-alikes avoided, 0 and 1 drop out and the digits run from 2 to 9. The length
    // stays at the default of 20.
    QTest::newRow("digits only: the last class stays") << "digits" << true << R"(^[2-9]{20}$)";
    // Five words are joined by at least four hyphens; the pattern admits up to eight.
    QTest::newRow("passphrase of 5 words") << "phrase 5" << true << R"(^[a-z]+(-[a-z]+){4,8}$)";
    QTest::newRow("cancelled: the field keeps its password") << "length 40" << false << R"(^kept$)";
}

void TestEntryEditors::generatorFillsThePassword()
{
    QFETCH(QString, recipe);
    QFETCH(bool, take);
    QFETCH(QString, pattern);

    NewItemEditor* page = openNew();
    // The field starts with a known text, so that the cancelled row can show that nothing was
    // written over it.
    page->passwordField()->setText(QStringLiteral("kept"));
    auto* action = page->passwordField()->lineEdit()->findChild<QAction*>(QStringLiteral("generatePassword"));
    QVERIFY(action);
    action->trigger();
    auto* dialog = topDialog<PasswordGeneratorDialog>();
    QVERIFY(dialog);
    dialog->setRecipe(PasswordRecipe{}); // the recipe of an earlier case is kept for the run
    if (recipe == QLatin1String("length 32")) {
        dialog->findChild<QSpinBox*>(QStringLiteral("length"))->setValue(32);
    } else if (recipe == QLatin1String("length 40")) {
        dialog->findChild<QSpinBox*>(QStringLiteral("length"))->setValue(40);
    } else if (recipe == QLatin1String("digits")) {
        dialog->findChild<QCheckBox*>(QStringLiteral("avoidLookAlikes"))->click();
        // Switches three classes off one after another, which leaves the digits alone. Their box
        // must then be disabled, since a password needs at least one class to draw from.
        for (const char* name : {"upper", "lower", "symbols"}) {
            dialog->findChild<QCheckBox*>(QLatin1String(name))->click();
        }
        QVERIFY(!dialog->findChild<QCheckBox*>(QStringLiteral("digits"))->isEnabled());
    } else if (recipe == QLatin1String("phrase 5")) {
        dialog->findChild<QRadioButton*>(QStringLiteral("passphraseMode"))->click();
        dialog->findChild<QSpinBox*>(QStringLiteral("words"))->setValue(5);
    }
    // Taken while the dialog is open, because it is gone by the time the field is compared.
    const QString offered = dialog->password();
    // The strength is shown before the password is taken.
    QCOMPARE(dialog->strengthBar()->strength(), PasswordStrength::estimate(offered));
    if (take) {
        dialog->firstButton()->click();
    } else {
        dialog->secondButton()->click();
    }
    QVERIFY(test::processEventsUntil([&] { return !topDialog<PasswordGeneratorDialog>(); }));
    const QString field = page->passwordField()->text();
    QVERIFY2(QRegularExpression(pattern).match(field).hasMatch(), qPrintable(field));
    // Covers both outcomes: a taken password must equal the offered one, and after cancel the
    // field must not.
    QCOMPARE(field == offered, take);
    QCOMPARE(page->strength(), PasswordStrength::estimate(field));
}

void TestEntryEditors::generatorFromTheKeyboard()
{
    // The generator's button sits in the password field and takes no focus: Ctrl+G opens it from
    // the page, Enter takes the password into the field.
    NewItemEditor* page = openNew();
    // Keys are sent to the widget that has the focus, and there is none to rely on until the
    // window is active.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    // The focus is put into the login field on purpose: the shortcut has to work from elsewhere on
    // the page, not just from the password field.
    page->loginField()->lineEdit()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_G, Qt::ControlModifier);
    auto* dialog = topDialog<PasswordGeneratorDialog>();
    QVERIFY(dialog);
    const QString offered = dialog->password();
    // Enter goes to whatever the dialog has focused, so this also checks that its accepting button
    // has the focus from the start. init() installed the key handling that turns Enter into a
    // press.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(test::processEventsUntil([&] { return !topDialog<PasswordGeneratorDialog>(); }));
    QCOMPARE(page->passwordField()->text(), offered);
}

void TestEntryEditors::generatorKeepsItsPlaceWhenTheKindChanges()
{
    // The dialog is centred: had its height changed with the options shown, it would jump under
    // the pointer and the keyboard user's eyes at every change of kind.
    NewItemEditor* page = openNew();
    page->passwordField()->lineEdit()->findChild<QAction*>(QStringLiteral("generatePassword"))->trigger();
    auto* dialog = topDialog<PasswordGeneratorDialog>();
    QVERIFY(dialog);
    dialog->setRecipe(PasswordRecipe{});
    auto* card = dialog->findChild<QFrame*>(QStringLiteral("dialogCard"));
    QVERIFY(card);
    // The layout settles when events are processed; measured earlier, the card might not have its
    // final size.
    test::drainEvents();
    const QRect before = card->geometry();
    dialog->findChild<QRadioButton*>(QStringLiteral("passphraseMode"))->click();
    test::drainEvents();
    // Shows that the options really were exchanged. Without this, an unchanged card could simply
    // mean that the click did nothing.
    QVERIFY(dialog->findChild<QSpinBox*>(QStringLiteral("words"))->isVisible());
    QVERIFY(!dialog->findChild<QSpinBox*>(QStringLiteral("length"))->isVisible());
    QCOMPARE(card->geometry(), before);
    dialog->findChild<QRadioButton*>(QStringLiteral("charactersMode"))->click();
    test::drainEvents();
    QVERIFY(dialog->findChild<QSpinBox*>(QStringLiteral("length"))->isVisible());
    QCOMPARE(card->geometry(), before);
    dialog->secondButton()->click();
}

void TestEntryEditors::passwordIsHiddenUntilShown()
{
    const qint64 id = addEntry(QStringLiteral("Mail"), 0);
    // Both pages are built before the first round begins and stand in the window together. The
    // casts give the list a common type.
    for (EntryEditorPage* page :
         {static_cast<EntryEditorPage*>(openNew()), static_cast<EntryEditorPage*>(openEdit(id))}) {
        QLineEdit* field = page->passwordField()->lineEdit();
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        auto* reveal = field->findChild<QAction*>(QStringLiteral("revealPassword"));
        QVERIFY(reveal);
        // The tool tip names what the next click will do, not the present state: "display" while
        // the password is hidden, "hide" while it can be read.
        QCOMPARE(reveal->toolTip(), translate(QStringLiteral("display_password")));
        reveal->trigger();
        QCOMPARE(field->echoMode(), QLineEdit::Normal);
        QCOMPARE(reveal->toolTip(), translate(QStringLiteral("hide_password")));
        reveal->trigger();
        QCOMPARE(field->echoMode(), QLineEdit::Password);
    }
}

void TestEntryEditors::pictureButtonsKeepTheKeyboardFocus()
{
    // The picture row's buttons swap places ("new" gives way to "edit" and "delete"): the focus
    // stays in the row, where the next key expects it, instead of moving on to cancel.
    NewItemEditor* page = openNew();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    auto* row = page->findChild<PictureRow*>();
    QVERIFY(row);
    // Finds a button by its translated tool tip and searches again at each call, so the result
    // fits the row as it is at that moment.
    auto button = [row](const char* key) -> QWidget* {
        for (GlyphButton* candidate : row->findChildren<GlyphButton*>()) {
            if (candidate->toolTip() == translate(QLatin1String(key))) {
                return candidate;
            }
        }
        return nullptr;
    };
    button("new")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(topDialog<PictureEditorDialog>());
    // Escape leaves the picture editor without saving. The blank picture stays, so the row now has
    // something to edit or delete and "new" gives up its place.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(test::processEventsUntil([&] { return !topDialog<PictureEditorDialog>(); }));
    QVERIFY(page->picture().has_value());
    QCOMPARE(QApplication::focusWidget(), button("edit"));

    button("delete")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Deleting takes effect within the key press, with no question asked, so nothing is waited for
    // here.
    QVERIFY(!page->picture().has_value());
    QCOMPARE(QApplication::focusWidget(), button("new"));
}

void TestEntryEditors::editKeepsWhatASyncWroteMeanwhile()
{
    const qint64 id = addEntry(QStringLiteral("Mail"), 0, QByteArray("first picture"));
    ItemEditor* page = openEdit(id);
    // A synchronisation writes a newer copy while the page is open: another login, another picture.
    VaultItem newer = *test::await(ItemRepository::getItem(id));
    newer.loginName = QStringLiteral("login from elsewhere");
    newer.imageTime = QDateTime::currentDateTime();
    test::await(ItemRepository::editItem(newer, QByteArray("picture from elsewhere"), std::nullopt));

    ToastLayer toasts(m_window.get());
    // The message layer has to be in place before the save, as the notice about the merge is shown
    // during it.
    Feedback::install(&toasts);
    page->passwordField()->setText(QStringLiteral("typed here"));
    page->save();
    QVERIFY(test::processEventsUntil([&] { return m_saved == 1; }));
    const VaultItem stored = *test::await(ItemRepository::getItem(id));
    // Each side keeps what it changed. The page still held the old login "login of Mail" but
    // nobody had touched it, so the synchronised one stays; the password typed here wins; the
    // picture, untouched on the page, is the synchronised one.
    QCOMPARE(stored.loginName, std::optional<QString>(QStringLiteral("login from elsewhere")));
    QCOMPARE(stored.password, std::optional<QString>(QStringLiteral("typed here")));
    QCOMPARE(test::await(AttachmentStore::readAttachment(*stored.guid, AttachmentKind::Picture)),
             std::optional<QByteArray>(QByteArray("picture from elsewhere")));
    QCOMPARE(toasts.visibleMessage(), translate(QStringLiteral("edit_merged")));
    // The layer is a local of this test, so it is taken out again before it goes; a later message
    // would otherwise reach a destroyed object.
    Feedback::install(nullptr);
}

void TestEntryEditors::editPictureActions_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("flag");
    QTest::addColumn<bool>("timeChanged");
    QTest::newRow("untouched: kept, its time too") << "none" << 1 << false;
    // A change of the picture moves its time, whichever way it came: the pass sends only a file whose
    // time moved, and another machine takes a removal from the flag with that time.
    QTest::newRow("deleted") << "delete" << 0 << true;
    QTest::newRow("edited and saved in the picture editor") << "edit" << 1 << true;
    QTest::newRow("new blank picture, editor left unsaved") << "new" << 1 << true;
}

void TestEntryEditors::editPictureActions()
{
    QFETCH(QString, action);
    QFETCH(int, flag);
    QFETCH(bool, timeChanged);
    // The entry starts with the blank picture, so the row "new" ends with the same bytes it began
    // with. Its time must move all the same, which a save that compared just the contents would
    // miss.
    const qint64 id = addEntry(QStringLiteral("Mail"), 0, PictureFile::blankPicture());
    const QVariant timeBefore = m_vault->itemColumn(id, QStringLiteral("PassItemImage"));
    ItemEditor* page = openEdit(id);
    QVERIFY(page->picture().has_value());
    if (action == QLatin1String("delete")) {
        page->deletePicture();
    } else if (action == QLatin1String("edit")) {
        page->editPicture();
        auto* editor = topDialog<PictureEditorDialog>();
        QVERIFY(editor);
        // Saves without drawing anything: the save in the picture editor is itself the change.
        editor->firstButton()->click();
        QVERIFY(test::processEventsUntil([&] { return !topDialog<PictureEditorDialog>(); }));
    } else if (action == QLatin1String("new")) {
        page->newPicture();
        auto* editor = topDialog<PictureEditorDialog>();
        QVERIFY(editor);
        editor->reject();
        QVERIFY(test::processEventsUntil([&] { return !topDialog<PictureEditorDialog>(); }));
        // Leaving the editor does not set the flag, so the expected change of time has to come
        // from the replaced picture itself.
        QVERIFY(!AppState::instance().pictureChanged);
    }
    page->save();
    QVERIFY(test::processEventsUntil([&] { return m_saved == 1; }));
    QCOMPARE(m_vault->itemColumn(id, QStringLiteral("PassItemIsImage")).toInt(), flag);
    QCOMPARE(m_vault->itemColumn(id, QStringLiteral("PassItemImage")) != timeBefore, timeChanged);
}

void TestEntryEditors::tabGoesTopToBottom()
{
    // A field before the page, as the search box is in the window.
    auto* before = new QLineEdit(m_window.get());
    m_window->layout()->addWidget(before);
    const qint64 id = addEntry(QStringLiteral("Mail"), 0);
    ItemEditor* page = openEdit(id);
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    const QList<QWidget*> expected{before,
                                   page->iconField(),
                                   page->colourSwatch(),
                                   page->folderField()->lineEdit(),
                                   page->titleField()->lineEdit(),
                                   page->loginField()->lineEdit(),
                                   page->passwordField()->lineEdit(),
                                   page->linkField()->lineEdit(),
                                   page->otherField(0),
                                   page->otherField(1),
                                   page->otherField(2)};
    before->setFocus(Qt::TabFocusReason);
    // The focus starts on entry 0 and one Tab is pressed for each step, so a widget that slips in
    // between shifts the rest and fails at the step where it appears.
    for (qsizetype i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        // A drop-down field takes the focus through its text field.
        QVERIFY2(
            focus == expected[i] || focus->focusProxy() == expected[i] || expected[i]->focusProxy() == focus,
            qPrintable(QStringLiteral("step %1: %2 \"%3\"")
                           .arg(i)
                           .arg(QString::fromLatin1(focus->metaObject()->className()), focus->objectName())));
    }
    // And Shift+Tab goes back up the same way.
    for (qsizetype i = expected.size() - 2; i >= 0; --i) {
        // The way down ended on the last of the 11 entries, so the way back begins at index 9 and
        // ends at 0, in the field before the page.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QWidget* focus = QApplication::focusWidget();
        QVERIFY2(
            focus == expected[i] || focus->focusProxy() == expected[i] || expected[i]->focusProxy() == focus,
            qPrintable(QStringLiteral("back to %1: %2 \"%3\"")
                           .arg(i)
                           .arg(QString::fromLatin1(focus->metaObject()->className()), focus->objectName())));
    }
}

void TestEntryEditors::cancelWritesNothing_data()
{
    QTest::addColumn<bool>("edit");
    QTest::newRow("new entry") << false;
    QTest::newRow("edited entry") << true;
}

void TestEntryEditors::cancelWritesNothing()
{
    QFETCH(bool, edit);
    const qint64 mail = addFolder(QStringLiteral("Mail"));
    const qint64 id = addEntry(QStringLiteral("Kept"), mail);
    // Compares whole rows in a fixed order, so a change in any column of any entry shows, as does
    // an added one.
    const QString everything = QStringLiteral("SELECT * FROM PassItem ORDER BY PassItemID");
    const QList<QVariantMap> before = m_vault->rows(everything);

    EntryEditorPage* page = edit ? static_cast<EntryEditorPage*>(openEdit(id)) : openNew();
    chooseFolderByName(page, QStringLiteral("Mail"));
    page->titleField()->lineEdit()->setText(QStringLiteral("Changed"));
    page->passwordField()->setText(QStringLiteral("changed"));
    page->otherField(0)->setPlainText(QStringLiteral("changed"));
    // The entry has no picture on either page, so the first button is "new" in both rows of the
    // data.
    page->pictureRow()->findChildren<QToolButton*>().first()->click();
    auto* editor = topDialog<PictureEditorDialog>();
    QVERIFY(editor);
    // This save ends at the page and must not reach the vault; the entry takes the picture only
    // when the page itself is saved.
    editor->firstButton()->click(); // the picture editor saves
    QVERIFY(test::processEventsUntil([&] { return !topDialog<PictureEditorDialog>(); }));
    page->cancelButton()->click();
    QCOMPARE(m_cancelled, 1);
    QCOMPARE(m_saved, 0);
    // Deleting the page and draining the events gives late writes their chance before the rows are
    // read again. The plain picture has to go with the page here too.
    delete page;
    test::drainEvents();
    QCOMPARE(m_vault->rows(everything), before);
    QVERIFY(!QFile::exists(TemporaryFolder::picturePath()));
}

KAVIRA_UI_TEST_MAIN(TestEntryEditors)
#include "TestEntryEditors.moc"
