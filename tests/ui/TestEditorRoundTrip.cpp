// The entry editors end to end: signed in against the real service, a new entry gets a voice note
// recorded from a virtual microphone and a picture drawn in the picture editor, is saved, shown by
// the detail pane, synchronised, and reaches a second client (kavira-cli in a home of its own) with
// byte-identical attachments; an edit that moves it to another folder and gives it another colour
// reaches the second client too.
#include "UiTestMain.h"
#include "account/AccountOperations.h"
#include "account/ui/FormField.h"
#include "attachments/AttachmentStore.h"
#include "attachments/TemporaryFolder.h"
#include "attachments/ui/AnnotationCanvas.h"
#include "attachments/ui/AnnotationEditor.h"
#include "attachments/ui/AudioRecorderDialog.h"
#include "attachments/ui/PictureFile.h"
#include "core/AccountRecorders.h"
#include "main/PageRoutes.h"
#include "screens/vault/ColourPickerDialog.h"
#include "screens/vault/DetailPane.h"
#include "screens/vault/ItemEditor.h"
#include "screens/vault/NewItemEditor.h"
#include "screens/vault/PictureEditorDialog.h"
#include "screens/vault/PictureRow.h"
#include "screens/vault/RightPane.h"
#include "screens/vault/VaultViewState.h"
#include "server/AccountRequests.h"
#include "session/AppState.h"
#include "shell/EventBus.h"
#include "shell/ui/OverlayDialog.h"
#include "shell/ui/PageStack.h"
#include "store/FolderRepository.h"
#include "store/ItemRepository.h"
#include "support/EventRecorder.h"
#include "support/LiveService.h"
#include "support/NullSinkAudio.h"
#include "support/TestEnvironment.h"
#include "support/TestSupport.h"
#include "sync/SyncEngine.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMediaDevices>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace kavira;

namespace {

// One account serves both clients. The sign-up, the activation and the sign-in here use these
// values, and the other client gets the same address and password; with another account its sync
// would not find this vault.
const QString kEmail = QStringLiteral("editor.tour@example.com");
const QString kPassword = QStringLiteral("Editor-tour-master-7");

// Searches all overlays open on the window and returns the first of the wanted type. The nullptr
// for "none" has two uses: right after an opening click it fails the QVERIFY, and inside a wait it
// says that the dialog has closed.
template <typename Dialog> Dialog* openDialog(QWidget* window)
{
    for (OverlayDialog* dialog : OverlayDialog::openDialogs(window)) {
        if (auto* wanted = qobject_cast<Dialog*>(dialog)) {
            return wanted;
        }
    }
    return nullptr;
}

void chooseFolder(EntryEditorPage* page, const QString& name)
{
    // Setting the current index from code does not emit activated, which Qt keeps for a choice by
    // the user. The row is therefore found by its text and the signal is emitted by hand, so that
    // the page takes the folder as chosen.
    QComboBox* field = page->folderField();
    for (int i = 0; i < field->count(); ++i) {
        if (field->itemText(i) == name) {
            Q_EMIT field->activated(i); // picked from the list
            return;
        }
    }
    QFAIL(qPrintable(name + QStringLiteral(" is not offered")));
}

QByteArray fileBytes(const QString& path)
{
    // A file that cannot be opened yields a marker instead of empty bytes. A comparison then fails
    // with a readable value, and a missing file cannot pass for an empty attachment.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestEditorRoundTrip : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before both tests, so they share the account, the service and the other client's
    // home. A QSKIP in here skips both tests, not just the set-up.
    void initTestCase();
    void cleanupTestCase();
    void newEntryWithVoiceNoteAndPictureReachesTheOtherClient();
    void pictureAndVoiceNoteChangedWithoutTheirEditorsReachTheOtherClient();

private:
    // Returns the exit code of kavira-cli, 0 for success, and puts what it printed into output if
    // that is given. Built without the client it returns -1, which fails each comparison with 0.
    int otherClient(const QStringList& arguments, QString* output = nullptr);
    // The edit page of that entry on the pane, opened as the main screen opens it.
    static ItemEditor* openEditPage(RightPane* pane, qint64 id);
    // The id the other client gives the entry of that title in that folder (empty: not there).
    QString otherEntryId(const QString& folder, const QString& title);
    void syncHere();

    test::NullSinkAudio m_audio;
    test::LiveService m_service{test::LiveService::ClientConfig::Install};
    // Each call of the other client gets this same folder as its home, so what one call
    // synchronised is there for the folders, items, show and attachment calls after it. The files
    // it exports go here too and are removed with the folder.
    QTemporaryDir m_otherHome;
};

void TestEditorRoundTrip::initTestCase()
{
    if (!test::LiveService::available()) {
        QSKIP("kavira-service is not part of this build");
    }
#ifndef KAVIRA_CLI_BINARY
    QSKIP("kavira-cli is not part of this build");
#endif
    if (!m_audio.start() || !m_audio.addMicrophone(440)) {
        QSKIP(
            qPrintable(QStringLiteral("no audio stack with a virtual microphone here: ") + m_audio.error()));
    }
    // Starting the microphone does not mean that Qt lists it yet. Events are processed for up to
    // ten seconds until it shows up, because the recorder dialog would otherwise open without an
    // input device.
    QVERIFY2(test::processEventsUntil([] { return !QMediaDevices::audioInputs().isEmpty(); }, 10000),
             "the virtual microphone never became an input device");
    QVERIFY2(m_service.start(), qPrintable(m_service.error()));
    PageRoutes::registerAll();
    // The engine has to be installed before the sign-in: the end of this method and syncHere()
    // both work on its instance.
    SyncEngine::install();
    // The order is fixed. The service can name an activation code only for an account that was
    // created, and the sign-in follows once the account is activated.
    QVERIFY(test::await(AccountRequests::sendCreateAccount(kEmail, kPassword, QStringLiteral("hint"))).ok);
    QVERIFY(test::await(AccountRequests::sendActivation(kEmail, m_service.activationCode(kEmail))).ok);
    test::RecordingPage page;
    test::RecordingFeedback feedback;
    // The sign-in runs through the program's own operations, with recording doubles in place of
    // the page and the feedback, so no sign-in page has to be built.
    AccountOperations operations(page, feedback);
    QCOMPARE(test::await(operations.signIn(kEmail, kPassword, true)), AccountOutcome::Done);
    // Lets whatever the sign-in set going in the engine come to an end, so that the first test
    // starts from a quiet vault.
    test::await(SyncEngine::instance().waitUntilIdle());
}

void TestEditorRoundTrip::cleanupTestCase()
{
    // Qt Test calls this after a skipped or failed initTestCase() as well, so stop() can meet a
    // service that was not started.
    m_service.stop();
}

int TestEditorRoundTrip::otherClient(const QStringList& arguments, QString* output)
{
#ifdef KAVIRA_CLI_BINARY
    return m_service.runClient(QStringLiteral(KAVIRA_CLI_BINARY), m_otherHome.path(), kPassword, arguments,
                               output);
#else
    Q_UNUSED(arguments);
    Q_UNUSED(output);
    return -1;
#endif
}

ItemEditor* TestEditorRoundTrip::openEditPage(RightPane* pane, qint64 id)
{
    // The editor takes its entry and the folder list from the shared view state, not from
    // arguments, so both are set before showEditor(). The two flags are shared by the whole
    // program and could still be set from an earlier edit; cleared here, they speak for this page
    // alone.
    VaultViewState::instance().setFolderList(test::await(FolderRepository::listFolders()));
    VaultViewState::instance().setEditedItem(test::await(ItemRepository::getItem(id)));
    AppState::instance().pictureChanged = false;
    AppState::instance().audioChanged = false;
    pane->showEditor();
    // Gives nullptr if the pane shows another kind of page, which is why the callers check the
    // result before they use it.
    return qobject_cast<ItemEditor*>(pane->stack().currentWidget());
}

QString TestEditorRoundTrip::otherEntryId(const QString& folder, const QString& title)
{
    // Ids are looked up by name because the other client numbers its folders and entries itself.
    // Each folder of that name is searched and the first entry with the title wins. A failed call
    // gives an empty string too, so the caller cannot tell it from a missing entry.
    QString folders;
    if (otherClient({QStringLiteral("folders"), QStringLiteral("--json")}, &folders) != 0) {
        return {};
    }
    for (const QJsonValue& f : QJsonDocument::fromJson(folders.toUtf8()).array()) {
        if (f.toObject().value("name").toString() != folder) {
            continue;
        }
        QString listing;
        const QString folderId = QString::number(f.toObject().value("id").toInteger());
        if (otherClient({QStringLiteral("items"), folderId, QStringLiteral("--json")}, &listing) != 0) {
            return {};
        }
        for (const QJsonValue& entry : QJsonDocument::fromJson(listing.toUtf8()).array()) {
            if (entry.toObject().value("name").toString() == title) {
                return QString::number(entry.toObject().value("id").toInteger());
            }
        }
    }
    return {};
}

void TestEditorRoundTrip::syncHere()
{
    // The first wait lets a pass that is already running finish, so that the pass started next
    // surely begins after the caller's change. The second covers work that follows from it, and
    // draining delivers the events still queued.
    test::await(SyncEngine::instance().waitUntilIdle());
    test::await(SyncEngine::instance().runSync());
    test::await(SyncEngine::instance().waitUntilIdle());
    test::drainEvents();
}

void TestEditorRoundTrip::newEntryWithVoiceNoteAndPictureReachesTheOtherClient()
{
    const qint64 work = test::await(FolderRepository::createFolder(QStringLiteral("Work")));
    test::await(FolderRepository::createFolder(QStringLiteral("Home")));
    // The list is read again after both folders exist, since the page can offer just the folders
    // in it and chooseFolder() fails on a name that is not there.
    VaultViewState::instance().setFolderList(test::await(FolderRepository::listFolders()));

    QWidget window;
    window.resize(1200, 800);
    auto* pane = new RightPane(&window);
    (new QVBoxLayout(&window))->addWidget(pane);
    window.show();
    pane->showNewEditor();
    auto* page = qobject_cast<NewItemEditor*>(pane->stack().currentWidget());
    QVERIFY(page);
    QVERIFY(test::processEventsUntil([&] { return page->isReady(); }));
    chooseFolder(page, QStringLiteral("Work"));
    page->titleField()->lineEdit()->setText(QStringLiteral("Tour entry"));
    page->passwordField()->setText(QStringLiteral("x7#Kq!9vLm$2Tr@w5ZpQ"));

    // A voice note from the microphone.
    page->newVoiceNote();
    auto* recorder = openDialog<AudioRecorderDialog>(&window);
    QVERIFY(recorder);
    // The same button starts and stops the recording. The wait between the two clicks makes sure
    // that the 1.5 seconds count from the real start of the recording and not from the click.
    recorder->recordButton()->click();
    QVERIFY(test::processEventsUntil([&] { return recorder->isRecording(); }, 10000));
    QTest::qWait(1500);
    recorder->recordButton()->click();
    // Save becomes available some time after the stop, so clicking it straight away could do
    // nothing. The note then reaches the page with a delay as well, hence the second wait.
    QVERIFY(test::processEventsUntil([&] { return recorder->saveButton()->isEnabled(); }, 10000));
    recorder->saveButton()->click();
    QVERIFY(test::processEventsUntil([&] { return page->hasVoiceNote(); }, 10000));
    // Keeps the bytes as the page holds them. The store and the other client are both measured
    // against this copy; the size check rules out a recording with next to nothing in it.
    const QByteArray voice = *page->voiceNote();
    QVERIFY(voice.size() > 1000);

    // A picture with a line drawn on it.
    page->newPicture();
    auto* painter = openDialog<PictureEditorDialog>(&window);
    QVERIFY(painter);
    AnnotationCanvas* canvas = painter->editor()->canvas();
    // Mouse events go to the viewport in its own coordinates, so each scene point is mapped first.
    // The stroke runs from 100,300 through 600,900 to 900,1500, all inside the 1080 by 1920
    // picture, whatever scale the canvas shows it at.
    QTest::mousePress(canvas->viewport(), Qt::LeftButton, {}, canvas->mapFromScene(QPointF(100, 300)));
    QTest::mouseMove(canvas->viewport(), canvas->mapFromScene(QPointF(600, 900)));
    QTest::mouseRelease(canvas->viewport(), Qt::LeftButton, {}, canvas->mapFromScene(QPointF(900, 1500)));
    painter->firstButton()->click();
    QVERIFY(test::processEventsUntil([&] { return !openDialog<PictureEditorDialog>(&window); }, 10000));
    // A closed dialog is not enough: the page holds a blank picture from the moment a new one is
    // asked for, so just having a picture proves nothing. It has to differ from the blank one
    // before its bytes are taken.
    QVERIFY(test::processEventsUntil([&] { return page->picture() != PictureFile::blankPicture(); }, 10000));
    const QByteArray picture = *page->picture();
    QCOMPARE(QImage::fromData(picture).size(), QSize(1080, 1920));

    // Recording starts before the click, or an event sent during the save would be missed. It also
    // delivers the id of the new entry, which the page does not hand out here.
    test::EventRecorder<ItemCreated> created;
    page->saveButton()->click();
    QVERIFY(test::processEventsUntil([&] { return !created.received().empty(); }, 10000));
    const qint64 id = created.received().front().itemId;
    const VaultItem stored = *test::await(ItemRepository::getItem(id));
    QCOMPARE(test::await(AttachmentStore::readAttachment(*stored.guid, AttachmentKind::Picture)), picture);
    QCOMPARE(test::await(AttachmentStore::readAttachment(*stored.guid, AttachmentKind::VoiceNote)), voice);

    // The detail pane shows both.
    VaultViewState::instance().setSelectedItemId(id);
    pane->showDetail();
    auto* detail = qobject_cast<DetailPane*>(pane->stack().currentWidget());
    QVERIFY(detail);
    QVERIFY(test::processEventsUntil([&] { return detail->showsEntry(); }, 10000));
    // The answer is an optional, and comparing it with a set true makes "not known yet" fail just
    // as "no" does.
    QCOMPARE(detail->hasVoiceNote(), std::optional<bool>(true));
    QVERIFY(detail->findChild<PictureRow*>()->picture().has_value());

    // The other client gets byte-identical attachments.
    syncHere();
    // The order matters: syncHere() has sent the entry to the service, and this call fetches it
    // from there. Run the other way round, the other client would find nothing new.
    QCOMPARE(otherClient({QStringLiteral("sync"), QStringLiteral("--email"), kEmail}), 0);
    QString listing;
    QString folders;
    QCOMPARE(otherClient({QStringLiteral("folders"), QStringLiteral("--json")}, &folders), 0);
    // Maps folder names to the other client's ids. Work is needed right away, Home after the move
    // at the end of the test.
    QMap<QString, QString> folderIds;
    for (const QJsonValue& f : QJsonDocument::fromJson(folders.toUtf8()).array()) {
        folderIds.insert(f.toObject().value("name").toString(),
                         QString::number(f.toObject().value("id").toInteger()));
    }
    QCOMPARE(
        otherClient({QStringLiteral("items"), folderIds.value("Work"), QStringLiteral("--json")}, &listing),
        0);
    const QJsonArray there = QJsonDocument::fromJson(listing.toUtf8()).array();
    QCOMPARE(there.size(), 1);
    const QString otherId = QString::number(there[0].toObject().value("id").toInteger());
    QCOMPARE(there[0].toObject().value("name").toString(), QStringLiteral("Tour entry"));
    const QString outPicture = m_otherHome.filePath(QStringLiteral("picture.png"));
    const QString outVoice = m_otherHome.filePath(QStringLiteral("voice.m4a"));
    QCOMPARE(otherClient({QStringLiteral("attachment"), otherId, QStringLiteral("image"), outPicture}), 0);
    QCOMPARE(otherClient({QStringLiteral("attachment"), otherId, QStringLiteral("audio"), outVoice}), 0);
    QCOMPARE(fileBytes(outPicture), picture);
    QCOMPARE(fileBytes(outVoice), voice);

    // The edit page: another folder and another colour.
    auto* editor = openEditPage(pane, id);
    QVERIFY(editor);
    QVERIFY(test::processEventsUntil([&] { return editor->isReady(); }, 10000));
    QCOMPARE(editor->chosenFolderId(), std::optional<qint64>(work));
    chooseFolder(editor, QStringLiteral("Home"));
    editor->colourSwatch()->click();
    auto* colours = openDialog<ColourPickerDialog>(&window);
    QVERIFY(colours);
    colours->showPage(ColourPickerDialog::Page::Primary);
    colours->chooseFamily(8); // teal 500
    colours->firstButton()->click();
    // Family 8 stands for the colour 009688. The page holds it with full opacity in front,
    // FF009688, while the entry carries the six digits alone, which is what the other client must
    // report below.
    QVERIFY(test::processEventsUntil([&] { return editor->chosenColour() == QColor(0xFF009688); }));
    // Created just before the save, so that changes reported earlier in this test do not end the
    // wait too soon.
    test::EventRecorder<ItemsChanged> changed;
    editor->saveButton()->click();
    QVERIFY(test::processEventsUntil([&] { return !changed.received().empty(); }, 10000));
    syncHere();
    QCOMPARE(otherClient({QStringLiteral("sync"), QStringLiteral("--email"), kEmail}), 0);
    QString shown;
    QCOMPARE(otherClient({QStringLiteral("show"), otherId, QStringLiteral("--json")}, &shown), 0);
    const QJsonObject entry = QJsonDocument::fromJson(shown.toUtf8()).object();
    QCOMPARE(QString::number(entry.value("folderId").toInteger()), folderIds.value("Home"));
    QCOMPARE(entry.value("color").toString(), QStringLiteral("009688"));
    // The attachments were not touched by the edit: still the same bytes there.
    QCOMPARE(otherClient({QStringLiteral("attachment"), otherId, QStringLiteral("image"), outPicture}), 0);
    QCOMPARE(fileBytes(outPicture), picture);
}

// A blank picture that replaces an entry's picture on the edit page stays attached when the picture
// editor is left without saving, and a voice note deleted there is gone: neither went through its editor's
// save, yet both are changes of the attachment and must reach the other machine (its stamp must move, or the
// pass that compares stamps sends nothing).
void TestEditorRoundTrip::pictureAndVoiceNoteChangedWithoutTheirEditorsReachTheOtherClient()
{
    // The entry is written straight through the repository, as only the edit page matters here.
    // The voice note is plain text, since attachments are compared as bytes. The picture is 40 by
    // 60 and coloured, so it cannot be mistaken for the blank one that replaces it.
    VaultItem fresh;
    fresh.folderId = test::await(FolderRepository::createFolder(QStringLiteral("Attachments")));
    fresh.name = QStringLiteral("Edited attachments");
    const QByteArray voice("a voice note of this entry");
    QImage drawn(40, 60, QImage::Format_RGB32);
    drawn.fill(Qt::darkCyan);
    const QByteArray picture = PictureFile::encodePng(drawn);
    const qint64 id = test::await(ItemRepository::createItem(fresh, picture, voice));
    syncHere();
    QCOMPARE(otherClient({QStringLiteral("sync"), QStringLiteral("--email"), kEmail}), 0);
    // The other client must first hold the old attachments. Without this starting point, the
    // checks at the end could not show that a replacement and a removal had travelled.
    const QString otherId = otherEntryId(QStringLiteral("Attachments"), QStringLiteral("Edited attachments"));
    QVERIFY(!otherId.isEmpty());
    const QString outVoice = m_otherHome.filePath(QStringLiteral("voice2.m4a"));
    QCOMPARE(otherClient({QStringLiteral("attachment"), otherId, QStringLiteral("audio"), outVoice}), 0);
    QCOMPARE(fileBytes(outVoice), voice);
    const QString outPicture = m_otherHome.filePath(QStringLiteral("picture2.png"));
    QCOMPARE(otherClient({QStringLiteral("attachment"), otherId, QStringLiteral("image"), outPicture}), 0);
    QCOMPARE(fileBytes(outPicture), picture);

    QWidget window;
    window.resize(1200, 800);
    auto* pane = new RightPane(&window);
    (new QVBoxLayout(&window))->addWidget(pane);
    window.show();
    auto* editor = openEditPage(pane, id);
    QVERIFY(editor);
    // The voice note may arrive after the page, so the wait asks for both; deleting a note that is
    // not loaded yet would test nothing.
    QVERIFY(test::processEventsUntil([&] { return editor->isReady() && editor->hasVoiceNote(); }, 10000));
    editor->newPicture();
    auto* painter = openDialog<PictureEditorDialog>(&window);
    QVERIFY(painter);
    painter->reject();
    QVERIFY(test::processEventsUntil([&] { return !openDialog<PictureEditorDialog>(&window); }, 10000));
    editor->deleteVoiceNote();
    // The flag stays false because the picture editor saved nothing. The save below therefore has
    // to notice the new picture by some other means than this flag.
    QVERIFY(!AppState::instance().pictureChanged);
    test::EventRecorder<ItemsChanged> changed;
    editor->saveButton()->click();
    QVERIFY(test::processEventsUntil([&] { return !changed.received().empty(); }, 10000));

    syncHere();
    QCOMPARE(otherClient({QStringLiteral("sync"), QStringLiteral("--email"), kEmail}), 0);
    QCOMPARE(otherClient({QStringLiteral("attachment"), otherId, QStringLiteral("image"), outPicture}), 0);
    // The export goes to the same path as before the edit, so the old coloured picture left in
    // place would fail here.
    QCOMPARE(fileBytes(outPicture), PictureFile::blankPicture());
    // Asking for a removed voice note must end with an error code. The same command succeeded
    // before the edit, so the failure comes from the removal and not from the command itself.
    QVERIFY(otherClient({QStringLiteral("attachment"), otherId, QStringLiteral("audio"), outVoice}) != 0);
}

KAVIRA_UI_TEST_MAIN(TestEditorRoundTrip)
#include "TestEditorRoundTrip.moc"
