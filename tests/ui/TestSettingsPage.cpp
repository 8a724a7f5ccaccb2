// The settings page against a real vault: its rows, the default colour, the notices, the export with
// its dialog, and the synchronisation it asks for against the real service.
#include "UiTestMain.h"
#include "VaultSession.h"
#include "export/ui/ExportDialog.h"
#include "screens/vault/ColourPickerDialog.h"
#include "screens/vault/SplitLayout.h"
#include "server/ServiceConfig.h"
#include "server/VersionInfo.h"
#include "session/AppState.h"
#include "settings/ui/SettingsPage.h"
#include "shell/AppPaths.h"
#include "shell/Events.h"
#include "shell/ui/Feedback.h"
#include "shell/ui/PageStack.h"
#include "shell/ui/ToastLayer.h"
#include "store/DefaultColor.h"
#include "store/ItemRepository.h"
#include "store/SettingsRepository.h"
#include "support/LiveService.h"
#include "sync/SyncEngine.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace kavira;

namespace {

// A window with a page below and the settings page pushed above it, the toast layer over both.
class Harness
{
public:
    // The toast layer is created after the stack, and as the later child of the window it is drawn
    // above it. The stack, the layer and both pages are plain pointers here: the window owns them
    // through Qt's parent chain.
    Harness()
    {
        window = std::make_unique<QWidget>();
        window->resize(1200, 800);
        stack = new PageStack(window.get());
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(stack);
        toasts = new ToastLayer(window.get());
        Feedback::install(toasts);
        // The label beneath gives the back button a page to return to; the notices test expects
        // "main_screen" to be on top after that click.
        stack->push(QStringLiteral("main_screen"), new QLabel(QStringLiteral("vault screen")));
        page = new SettingsPage;
        stack->push(QStringLiteral("setting"), page);
        window->show();
        test::drainEvents();
    }
    // A failed check returns from the test function at once, so a dialog may still be open here;
    // it is rejected while its window exists. Feedback is cleared in the body because the window,
    // and the toast layer with it, is destroyed only after the body has run.
    ~Harness()
    {
        for (OverlayDialog* dialog : OverlayDialog::openDialogs(window.get())) {
            dialog->reject();
        }
        test::drainEvents();
        Feedback::install(nullptr);
    }

    // Takes the last entry of the open list as the topmost dialog. The result is null both when
    // nothing is open and when that last dialog is of another type.
    template <class D> D* topDialog() const
    {
        const QList<OverlayDialog*> dialogs = OverlayDialog::openDialogs(window.get());
        return dialogs.isEmpty() ? nullptr : qobject_cast<D*>(dialogs.last());
    }

    std::unique_ptr<QWidget> window;
    PageStack* stack = nullptr;
    ToastLayer* toasts = nullptr;
    // Becomes null by itself if the page is destroyed before the harness, which can happen once a
    // test closes the page.
    QPointer<SettingsPage> page;
};

// Asks the settings table rather than the shared DefaultColor value, so a match proves that the
// colour was written. A missing setting reads as an empty string.
QString storedColour()
{
    return test::await(SettingsRepository::getSetting(QStringLiteral("DefaultColor"))).value_or(QString());
}

// Returned without a trailing slash: callers add one before a file name, and the export test
// compares the opened directory with exactly this path.
QString exportDirectory()
{
    return AppPaths::documentsDirectory() + QStringLiteral("/Kavira");
}

// Gives bare file names, sorted, without their directory. If the directory does not exist yet the
// list is empty, so the check for "no file" needs no special case.
QStringList exportFiles()
{
    return QDir(exportDirectory()).entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name);
}

} // namespace

// Qt Test calls init() before and cleanup() after each test function, and again for each data row.
// Every run therefore gets its own vault session, while the process-wide singletons (theme,
// default colour, directory opener) keep their values between runs and have to be reset by hand.
class TestSettingsPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void rowsAndLayout_data();
    void rowsAndLayout();
    void defaultColour_data();
    void defaultColour();
    void noticesAreToastsUntilThePageCloses();
    void exportWritesTheFileThenShowsItsDialog();
    void aFailedExportShowsWhyAndNoDialog();
    void exportDialogFitsThePathOnThreeLines_data();
    void exportDialogFitsThePathOnThreeLines();
    void twoQuickSyncPressesStartOnePass();

private:
    std::unique_ptr<test::VaultSession> m_session;
    // The directories the page asked to open, in order; filled by the callback that init()
    // installs.
    QList<QUrl> m_opened;
};

void TestSettingsPage::init()
{
    m_session = std::make_unique<test::VaultSession>();
    m_opened.clear();
    // The request is recorded instead of starting a file manager. The callback captures this
    // object, so cleanup() takes it out again.
    SettingsPage::setDirectoryOpener([this](const QUrl& directory) { m_opened.append(directory); });
    // The shared colour would otherwise still hold what the previous data row chose.
    DefaultColor::instance().setValue(DefaultColor::Initial);
}

void TestSettingsPage::cleanup()
{
    // A test that failed early can leave its export running. The files and the session below must
    // not be taken away while it still works with them.
    QTRY_VERIFY(!SettingsPage::exportRunning());
    SettingsPage::setDirectoryOpener(nullptr);
    // Clears every CSV file in the directory, because the export test counts on finding exactly
    // one and the failure test on finding none.
    for (const QString& name : exportFiles()) {
        QFile::remove(exportDirectory() + QLatin1Char('/') + name);
    }
    // False selects the light theme; without this the dark row would colour the tests that follow.
    Theme::instance().apply(false);
    m_session.reset();
}

void TestSettingsPage::rowsAndLayout_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestSettingsPage::rowsAndLayout()
{
    QFETCH(bool, dark);
    // Applied before the harness is built, so the page is created under the theme being tested.
    Theme::instance().apply(dark);
    // The version check announcing a newer release changes nothing here.
    auto info = std::make_shared<VersionInfo>();
    // Differs from the "1.0" expected below, which shows that the label does not take its text
    // from the announced release.
    info->version = QStringLiteral("7.3");
    AppState::instance().setVersionInfo(info);
    Harness h;

    QCOMPARE(h.page->syncRow()->accessibleName(), QStringLiteral("Sync Vault"));
    QCOMPARE(h.page->exportRow()->accessibleName(), QStringLiteral("Export as CSV"));
    QCOMPARE(h.page->colourSquare()->accessibleName(), QStringLiteral("Default color"));
    QCOMPARE(h.page->colourSquare()->size(), QSize(48, 48));
    QCOMPARE(h.page->versionLabel()->text(), QStringLiteral("1.0"));
    // The application's button style must not squeeze the rows.
    QCOMPARE(h.page->syncRow()->height(), SettingsPage::kRowHeight);
    QCOMPARE(h.page->exportRow()->height(), SettingsPage::kRowHeight);
    QCOMPARE(h.page->split().threshold(), 600);
    QCOMPARE(h.page->split().sideWidth(), 240);
    // The window is 1200 wide, above the threshold of 600, so the list stands beside the content
    // at its fixed 240 instead of becoming a drawer.
    QVERIFY(!h.page->split().isDrawerMode());
    QCOMPARE(h.page->split().sidePane()->width(), 240);

    // The list's background where no row is: #F8F8F8 in the light theme, the surface in the dark one.
    QWidget* list = h.page->split().sidePane();
    const QImage shot = list->grab().toImage();
    // Halfway across and ten pixels above the lower edge, which is below the last row, so no row
    // or text colours the sample.
    const QColor background = shot.pixelColor(shot.width() / 2, shot.height() - 10);
    // QColor::rgb() reports full opacity whatever the alpha is, hence the leading FF in the
    // expected value.
    QCOMPARE(background.rgb(), dark ? Theme::darkColors().surface.rgb() : QRgb(0xFFF8F8F8));
    // AppState outlives the test, so the announced version is withdrawn for those that follow.
    AppState::instance().setVersionInfo(nullptr);
}

void TestSettingsPage::defaultColour_data()
{
    QTest::addColumn<QString>("stored");
    // QRgb values are written as AARRGGBB: 0xFFE53935 is opaque, 0x00000000 fully transparent.
    QTest::addColumn<QRgb>("shownAtOpen");
    QTest::addColumn<int>("shade"); // -1: cancel the picker; else the shade of the first primary colour
    QTest::addColumn<QString>("storedAfter");
    QTest::addColumn<QRgb>("shownAfter");
    // Lower case as another program may have stored it: written back as upper case proves the write.
    QTest::newRow("cancel writes the same colour again")
        << "e53935" << QRgb(0xFFE53935) << -1 << "E53935" << QRgb(0xFFE53935);
    QTest::newRow("a chosen shade is stored and shown")
        << "e53935" << QRgb(0xFFE53935) << 9 << "B71C1C" << QRgb(0xFFB71C1C);
    // G is no hexadecimal digit, so the text cannot be read as a colour. The stored form has six
    // digits and no alpha: transparent 0x00000000 is written as "000000", while the page goes on
    // showing it as transparent.
    QTest::newRow("an unreadable colour shows transparent; cancel stores it as black")
        << "#12345G" << QRgb(0x00000000) << -1 << "000000" << QRgb(0x00000000);
}

void TestSettingsPage::defaultColour()
{
    QFETCH(QString, stored);
    QFETCH(QRgb, shownAtOpen);
    QFETCH(int, shade);
    QFETCH(QString, storedAfter);
    QFETCH(QRgb, shownAfter);
    // Must be in the vault before the harness shows the page, since the page reads it at that
    // moment.
    test::await(SettingsRepository::setSetting(QStringLiteral("DefaultColor"), stored));
    Harness h;
    // Read when the list is first shown.
    QTRY_COMPARE(h.page->shownColour().rgba(), shownAtOpen);

    QTest::mouseClick(h.page->colourSquare(), Qt::LeftButton);
    // Fetched without waiting: the picker has to be open by the time the click returns.
    auto* picker = h.topDialog<ColourPickerDialog>();
    QVERIFY(picker);
    QCOMPARE(picker->titleLabel()->text(), QStringLiteral("Choose a Color"));
    if (shade < 0) {
        // The second button cancels and the first one confirms. Cancelling still writes the
        // colour, which is why the rows with shade -1 expect a changed stored text.
        QTest::mouseClick(picker->secondButton(), Qt::LeftButton);
    } else {
        picker->showPage(ColourPickerDialog::Page::Primary);
        // The family comes first because the shade is an index within it: family 0 with shade 9
        // gives B71C1C.
        picker->chooseFamily(0);
        picker->chooseShade(shade);
        QTest::mouseClick(picker->firstButton(), Qt::LeftButton);
    }
    // The write runs asynchronously, so the stored text is polled until it matches.
    QTRY_COMPARE(storedColour(), storedAfter);
    QTRY_COMPARE(h.page->shownColour().rgba(), shownAfter);
    // The shared value must agree with the page, alpha included: 0 for the unreadable colour, not
    // opaque black.
    QCOMPARE(DefaultColor::instance().value(), quint32(shownAfter));
}

void TestSettingsPage::noticesAreToastsUntilThePageCloses()
{
    Harness h;
    EventBus::instance().publish(BusyNotice{QStringLiteral("Uploading 1/3")});
    QTRY_COMPARE(h.toasts->visibleMessage(), QStringLiteral("Uploading 1/3"));
    QCOMPARE(h.toasts->visibleKind(), ToastLayer::Kind::Progress);
    EventBus::instance().publish(DoneNotice{QStringLiteral("All done")});
    QTRY_COMPARE(h.toasts->visibleMessage(), QStringLiteral("All done"));
    QCOMPARE(h.toasts->visibleKind(), ToastLayer::Kind::Success);

    // Going back closes the settings page. The two events published afterwards would bring up a
    // toast and a dialog if it were still listening.
    QTest::mouseClick(h.page->backButton(), Qt::LeftButton);
    QCOMPARE(h.stack->currentName(), QStringLiteral("main_screen"));
    EventBus::instance().publish(BusyNotice{QStringLiteral("after closing")});
    EventBus::instance().publish(ExportFinished{QStringLiteral("/tmp/after.csv")});
    test::drainEvents();
    // Compared with the late text instead of with "no toast", because "All done" may still be on
    // screen.
    QVERIFY(h.toasts->visibleMessage() != QStringLiteral("after closing"));
    QVERIFY(!h.topDialog<ExportDialog>());
}

void TestSettingsPage::exportWritesTheFileThenShowsItsDialog()
{
    VaultItem item;
    item.folderId = 0;
    // The comma is deliberate: a CSV field containing one has to be quoted, and the file is
    // searched for the name with its quotes.
    item.name = QStringLiteral("bank, main");
    item.password = QStringLiteral("hunter2");
    test::await(ItemRepository::createItem(item, std::nullopt, std::nullopt));
    Harness h;
    QTest::mouseClick(h.page->exportRow(), Qt::LeftButton);
    // The export runs in the background; its dialog appears only after the file is written, so the
    // file checks below need no wait of their own.
    QTRY_VERIFY(h.topDialog<ExportDialog>());
    auto* dialog = h.topDialog<ExportDialog>();

    QCOMPARE(exportFiles().size(), 1);
    const QString file = exportDirectory() + QLatin1Char('/') + exportFiles().constFirst();
    QCOMPARE(dialog->path(), QDir::toNativeSeparators(file));
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY(written.readAll().contains("\"bank, main\""));
    // One request, and for the directory rather than for the file.
    QCOMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(exportDirectory())});
    QTRY_COMPARE(h.toasts->visibleMessage(), QStringLiteral("Export completed."));

    QTest::mouseClick(dialog->copyButton(), Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), dialog->path());
    QCOMPARE(h.toasts->visibleMessage(), QStringLiteral("File path copied."));
    // The button keeps its name after the click; only the toast reports the copy.
    QCOMPARE(dialog->copyButton()->accessibleName(), QStringLiteral("Copy"));
    QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
    QTRY_VERIFY(!h.topDialog<ExportDialog>());
}

void TestSettingsPage::aFailedExportShowsWhyAndNoDialog()
{
    // An entry stored by another key: its password cannot go into the file.
    VaultItem item;
    item.folderId = 0;
    item.name = QStringLiteral("elsewhere");
    const qint64 id = test::await(ItemRepository::createItem(item, std::nullopt, std::nullopt));
    // Written straight into the table, because the repository would encrypt the password with the
    // vault's own key and the export would then succeed.
    test::RawDb(VaultDatabase::databaseFilePath(test::VaultSession::kUser))
        .exec(QStringLiteral("UPDATE PassItem SET PassItemPassword = '%1' WHERE PassItemID = %2")
                  .arg(FieldCipher::encryptText(QStringLiteral("x"), QStringLiteral("another key")))
                  .arg(id));
    Harness h;
    QTest::mouseClick(h.page->exportRow(), Qt::LeftButton);
    QTRY_VERIFY(h.toasts->visibleMessage().startsWith(QStringLiteral("Export failed: ")));
    QCOMPARE(h.toasts->visibleKind(), ToastLayer::Kind::Error);
    QVERIFY(h.toasts->visibleMessage().contains(QStringLiteral("do not decrypt")));
    // The checks below look for things that must not happen. They mean something only once the
    // export has ended and its last events are delivered.
    QTRY_VERIFY(!SettingsPage::exportRunning());
    test::drainEvents();
    QVERIFY(!h.topDialog<ExportDialog>());
    // A failed export leaves no partial file behind.
    QCOMPARE(exportFiles(), QStringList());
    QVERIFY(m_opened.isEmpty());
}

void TestSettingsPage::exportDialogFitsThePathOnThreeLines_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("cut");
    QTest::newRow("short") << QStringLiteral("/home/dana/Documents/Kavira/2024-03-05_09-07-05.csv") << false;
    // A folder name of 400 letters cannot fit on three lines, so this path has to be shortened.
    QTest::newRow("long") << QStringLiteral("/home/") + QString(400, QLatin1Char('d')) +
                                 QStringLiteral("/Documents/Kavira/2024-03-05_09-07-05.csv")
                          << true;
}

void TestSettingsPage::exportDialogFitsThePathOnThreeLines()
{
    QFETCH(QString, path);
    QFETCH(bool, cut);
    Harness h;
    // The event is published directly: no export runs, and the path need not exist on disk.
    EventBus::instance().publish(ExportFinished{path});
    QTRY_VERIFY(h.topDialog<ExportDialog>());
    auto* dialog = h.topDialog<ExportDialog>();
    QCOMPARE(dialog->path(), path);
    // The tooltip and path() keep the full path even when the label shows a shortened one.
    QCOMPARE(dialog->pathLabel()->toolTip(), path);
    const QString shown = dialog->pathLabel()->text();
    const QStringList lines = shown.split(QLatin1Char('\n'));
    QVERIFY2(lines.size() <= 3, qPrintable(shown));
    // Measured with the label's own font, since each line must fit its width without being
    // clipped.
    const QFontMetrics metrics(dialog->pathLabel()->font());
    for (const QString& line : lines) {
        QVERIFY2(metrics.horizontalAdvance(line) <= dialog->pathLabel()->width(), qPrintable(line));
    }
    // U+2026 is the ellipsis; it ends the text exactly when the path was cut.
    QCOMPARE(shown.endsWith(QChar(0x2026)), cut);
    if (!cut) {
        // The label breaks the path with newlines and puts a space on either side. With the
        // newlines removed, an uncut path must come back whole, so no character was lost at a
        // break.
        QCOMPARE(QString(shown).remove(QLatin1Char('\n')), QLatin1Char(' ') + path + QLatin1Char(' '));
    }
    QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Export Items"));
}

void TestSettingsPage::twoQuickSyncPressesStartOnePass()
{
    test::LiveService service(test::LiveService::ClientConfig::Install);
    if (!test::LiveService::available()) {
        QSKIP("kavira-service is not part of this build");
    }
    QVERIFY2(service.start(), qPrintable(service.error()));
    // The service stops answering: each pass starts, fails to connect and ends. (A refused token
    // is no good here: the client would sign in again and, holding no credentials, lock the vault
    // and close this page.)
    service.stop();
    AppState::instance().setAccountToken(QStringLiteral("a-token"));
    SyncEngine::install();
    Harness h;
    // The counter belongs to the shared engine, so the test measures the increase and not the
    // absolute number.
    const quint64 before = SyncEngine::instance().passesStarted();

    QTest::mouseClick(h.page->syncRow(), Qt::LeftButton);
    QTest::mouseClick(h.page->syncRow(), Qt::LeftButton);
    // Waiting for the start comes first: the engine is also idle before the pass begins, and the
    // next line alone could succeed too early.
    QTRY_VERIFY(SyncEngine::instance().passesStarted() > before);
    QTRY_VERIFY_WITH_TIMEOUT(SyncEngine::instance().isIdle(), 20000);
    test::drainEvents();
    // A second press that had been queued would show up here as before + 2.
    QCOMPARE(SyncEngine::instance().passesStarted(), before + 1);

    // Once that pass is over, the row starts the next one.
    QTest::mouseClick(h.page->syncRow(), Qt::LeftButton);
    QTRY_COMPARE(SyncEngine::instance().passesStarted(), before + 2);
    QTRY_VERIFY_WITH_TIMEOUT(SyncEngine::instance().isIdle(), 20000);
    // The trigger and the service configuration are process-wide and would otherwise outlast this
    // test.
    SyncTrigger::install(nullptr);
    ServiceConfig::uninstall();
}

// The .moc file is included below because a class with Q_OBJECT is declared in this source file
// and not in a header.
KAVIRA_UI_TEST_MAIN(TestSettingsPage)
#include "TestSettingsPage.moc"
