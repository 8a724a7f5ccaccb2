// The window's shell: toasts, the page stack, the first page, the update dialog, the failure
// boundary and the icon glyphs.
#include "UiTestMain.h"
#include "main/AppRoot.h"
#include "main/FirstRunPage.h"
#include "main/HomeShell.h"
#include "server/ui/UpdateDialog.h"
#include "shell/AppLog.h"
#include "shell/EventBus.h"
#include "shell/Events.h"
#include "shell/TextTable.h"
#include "shell/ui/Glyphs.h"
#include "shell/ui/Guarded.h"
#include "shell/ui/OverlayDialog.h"
#include "shell/ui/PageStack.h"
#include "shell/ui/ToastLayer.h"

#include <QDate>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <stdexcept>

using namespace kavira;

namespace {

// The co_return is never reached, but it makes the function a coroutine. Without it the exception
// would leave at the call itself, before startGuarded() had a task to watch.
QCoro::Task<int> failingOperation()
{
    throw std::runtime_error("the disk is full");
    co_return 0;
}

} // namespace

// Each test builds its own window and drives it through real clicks, key presses and bus events.
// Closed pages, dialogs and toasts are deleted with deleteLater(), which takes effect only in the
// event loop, so tests that check a deletion deliver the DeferredDelete events themselves.
class TestShell : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void toastsReplaceEachOtherAndExpire();
    void toastsArePlacedByKind();
    void pageStackRoutes();
    void startButtonReplacesFirstPage();
    void networkFailureIsLoggedAndToasted();
    void escapedFailuresBecomeToasts();
    void updateDialogButtons_data();
    void updateDialogButtons();
    void overlayDialogDismissal();
    void toastsStayAboveDialogs();
    void glyphsMatchTheFontsNames();
    void windowMinimumSize_data();
    void windowMinimumSize();
    void windowMinimumSizeOnThisScreen();
};

void TestShell::toastsReplaceEachOtherAndExpire()
{
    QWidget window;
    window.resize(1200, 800);
    ToastLayer layer(&window);
    // A quarter of the real timings: 500 ms on screen, 250 ms to come and go.
    const ToastLayer::Timings timings{ToastLayer::kDisplayMs / 4, ToastLayer::kAnimationMs / 4};
    layer.setTimings(timings);
    window.show();

    layer.progressToast(QStringLiteral("Syncing..."));
    QCOMPARE(layer.visibleKind(), ToastLayer::Kind::Progress);
    // A new toast takes the place of the current one at once, even of a progress toast, which has
    // no time limit.
    layer.successToast(QStringLiteral("Done"));
    QCOMPARE(layer.visibleKind(), ToastLayer::Kind::Success);
    QCOMPARE(layer.visibleMessage(), QStringLiteral("Done"));
    // The replaced toast is only scheduled for deletion; it has to be gone before the toasts are
    // counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(layer.findChildren<QFrame*>(QStringLiteral("toast")).size(), 1);

    // Two errors in quick succession: the second stays for its full display time.
    layer.errorToast(QStringLiteral("first"));
    // With 500 ms on screen this waits 150 ms, and the wait after the second error lasts 425 ms.
    // That is 575 ms after the first error, past its time, but still within the time of the
    // second. If the first toast's timer were left running, it would remove the second one too
    // early.
    QTest::qWait(timings.displayMs * 3 / 10);
    layer.errorToast(QStringLiteral("second"));
    QTest::qWait(timings.displayMs * 85 / 100);
    QVERIFY(layer.hasToast());
    QCOMPARE(layer.visibleMessage(), QStringLiteral("second"));
    // The display time plus the exit animation, then nothing.
    QTRY_VERIFY_WITH_TIMEOUT(!layer.hasToast(), timings.displayMs + timings.animationMs + 1000);

    // A progress toast stays until replaced.
    layer.progressToast(QStringLiteral("Export all items..."));
    // 500 + 250 + 300 = 1050 ms, longer than a timed toast would last including its exit.
    QTest::qWait(timings.displayMs + timings.animationMs + 300);
    QVERIFY(layer.hasToast());
    QCOMPARE(layer.visibleMessage(), QStringLiteral("Export all items..."));
}

void TestShell::toastsArePlacedByKind()
{
    QWidget window;
    window.resize(1200, 800);
    ToastLayer layer(&window);
    window.show();

    layer.successToast(QStringLiteral("saved"));
    QWidget* toast = layer.visibleToast();
    // QRect::right() is the last pixel inside the rectangle, one less than x + width. A gap of 5
    // in a window 1200 wide therefore gives 1194.
    QCOMPARE(toast->geometry().right(), 1200 - 5 - 1);
    QCOMPARE(toast->geometry().top(), 5);

    // The run of 400 letters has no space to break at, so it also tests that the width limit holds
    // for a single long word.
    layer.errorToast(QString(400, QLatin1Char('x')) + QStringLiteral(" long message that must wrap"));
    toast = layer.visibleToast();
    // An error sits at the bottom with a gap of 20, so its last pixel row is 779. The position is
    // polled because the toast need not be in place at once.
    QTRY_COMPARE_WITH_TIMEOUT(toast->geometry().bottom(), 800 - 20 - 1, 2000);
    // Leaves at least 100 pixels of the window's width free, 50 on each side when centred.
    QVERIFY(toast->width() <= 1200 - 100);
    // One pixel of tolerance, as the centre of a rectangle is rounded to whole pixels.
    QVERIFY(qAbs(toast->geometry().center().x() - 600) <= 1);
}

void TestShell::pageStackRoutes()
{
    PageStack stack;
    auto* root = new QLabel(QStringLiteral("root"));
    stack.push(QStringLiteral("sign_in"), root);
    QVERIFY(!stack.canPop());
    stack.pop(); // the root page stays
    QCOMPARE(stack.names(), QStringList{QStringLiteral("sign_in")});

    // A QPointer turns null when its widget is destroyed, which is how the test sees that a
    // removed page is deleted and not just hidden.
    QPointer<QWidget> top = new QLabel(QStringLiteral("top"));
    stack.push(QStringLiteral("main_screen"), top);
    QCOMPARE(stack.currentName(), QStringLiteral("main_screen"));
    // A page can find the stack that holds it, without being handed a pointer to it.
    QCOMPARE(PageStack::of(top), &stack);
    stack.removePage(top);
    QCOMPARE(stack.currentName(), QStringLiteral("sign_in"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(top.isNull());

    QPointer<QWidget> replaced = root;
    // Replacing works on the root page too, although pop() refuses to remove it: the stack is
    // never left empty, and the old root is deleted.
    stack.replaceTop(QStringLiteral("other"), new QLabel);
    QCOMPARE(stack.names(), QStringList{QStringLiteral("other")});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(replaced.isNull());
}

void TestShell::startButtonReplacesFirstPage()
{
    // Gives the start button a plain label to lead to. The route is registered by name and has to
    // be known before the click below.
    HomeShell::registerRoute(QStringLiteral("sign_in"), [](Navigator&) {
        auto* page = new QLabel(QStringLiteral("sign-in test page"));
        return page;
    });
    AppRoot root;
    root.show();
    HomeShell& home = root.home();
    QCOMPARE(home.pages().currentName(), QStringLiteral("first_page"));
    auto* first = qobject_cast<FirstRunPage*>(home.pages().top());
    QVERIFY(first);
    // Compared through the text table, so the check does not depend on the wording.
    QCOMPARE(first->startButton()->text(), translate(QStringLiteral("start_using")));
    QTest::mouseClick(first->startButton(), Qt::LeftButton);
    // The first page is replaced, not covered: it cannot be returned to.
    QCOMPARE(home.pages().names(), QStringList{QStringLiteral("sign_in")});
}

void TestShell::networkFailureIsLoggedAndToasted()
{
    AppRoot root;
    root.show();
    QCoreApplication::processEvents();
    EventBus::instance().publish(NetworkFailed{-1, QStringLiteral("No network connection")});
    QTRY_VERIFY(root.toasts().hasToast());
    QCOMPARE(root.toasts().visibleKind(), ToastLayer::Kind::Error);
    QCOMPARE(root.toasts().visibleMessage(), QStringLiteral("No network connection"));

    // Log entries are written in the background; the file is read only after the pending ones have
    // reached it.
    AppLog::instance().waitForPending();
    QFile log(AppLog::defaultDirectory() + QLatin1Char('/') + AppLog::fileNameFor(QDate::currentDate()));
    QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(log.fileName()));
    const QString content = QString::fromUtf8(log.readAll());
    // Searches for the entry instead of comparing the whole file, since the day's log can hold
    // other lines and each has something before the " - ". The code -1 is not part of the text
    // looked for.
    QVERIFY2(content.contains(QStringLiteral(" - [Http Error] No network connection")), qPrintable(content));
}

void TestShell::escapedFailuresBecomeToasts()
{
    AppRoot root;
    root.show();
    // The exception is thrown inside the task, so nothing reaches this caller. The text of what()
    // becomes the toast.
    startGuarded(QStringLiteral("Export"), failingOperation());
    QTRY_VERIFY(root.toasts().hasToast());
    QCOMPARE(root.toasts().visibleMessage(), QStringLiteral("the disk is full"));

    // An ordinary call is guarded on the spot: the new toast has replaced the previous one when
    // the call returns, so no wait is needed. The different exception type shows that the guard is
    // not limited to runtime_error.
    guardedCall(QStringLiteral("Menu"), [] { throw std::logic_error("bad menu value"); });
    QCOMPARE(root.toasts().visibleMessage(), QStringLiteral("bad menu value"));
}

void TestShell::updateDialogButtons_data()
{
    QTest::addColumn<bool>("mayDecline");
    QTest::newRow("may decline") << true;
    QTest::newRow("forced") << false;
}

void TestShell::updateDialogButtons()
{
    QFETCH(bool, mayDecline);
    QList<QUrl> opened;
    // The callback holds a reference to the local list, so it is removed at the end of the test
    // before the list goes away.
    UpdateDialog::setUrlOpener([&opened](const QUrl& url) { opened << url; });
    QWidget window;
    window.resize(1200, 800);
    window.show();
    const QUrl page(QStringLiteral("https://example.com/download"));
    QPointer<UpdateDialog> dialog = UpdateDialog::open(&window, page, mayDecline);
    // A forced update has no cancel button at all, and the accessor returns null.
    QCOMPARE(dialog->cancelButton() != nullptr, mayDecline);

    // Confirm opens the page and leaves the dialog open.
    QTest::mouseClick(dialog->updateButton(), Qt::LeftButton);
    QCOMPARE(opened, QList<QUrl>{page});
    // The pointer is tested first, because a dialog that had closed could already be destroyed.
    QVERIFY(dialog && dialog->isVisible());

    // Escape closes only a dialog that may be declined.
    QTest::keyClick(dialog, Qt::Key_Escape);
    // A dialog closed by Escape is deleted through the event loop. After this line the QPointer is
    // null if it closed and still set if the key was ignored.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(dialog.isNull(), mayDecline);
    if (!mayDecline) {
        // The forced dialog ignores Escape but can still be closed from code.
        dialog->accept();
    }
    UpdateDialog::setUrlOpener(nullptr);
}

void TestShell::overlayDialogDismissal()
{
    QWidget window;
    window.resize(1200, 800);
    window.show();
    // The same click is tried on both kinds: it closes the dismissible dialog and leaves the other
    // one open.
    for (const bool dismissible : {true, false}) {
        auto* dialog = new OverlayDialog(&window, dismissible);
        dialog->cardLayout()->addWidget(new QLabel(QStringLiteral("content")));
        // Connected before the dialog opens, so that no signal can be missed.
        QSignalSpy finished(dialog, &OverlayDialog::finished);
        dialog->open();
        QCOMPARE(OverlayDialog::openDialogs(&window).size(), 1);
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5)); // beside the card
        QCOMPARE(finished.size(), dismissible ? 1 : 0);
        if (!dismissible) {
            dialog->accept();
            // Exactly one signal in total: the ignored click must not have sent one before
            // accept() did.
            QCOMPARE(finished.size(), 1);
            QCOMPARE(finished.first().first().toInt(), int(OverlayDialog::Accepted));
        }
        // A closed dialog leaves the open list at once, while the object itself lives on until the
        // next line deletes it.
        QCOMPARE(OverlayDialog::openDialogs(&window).size(), 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void TestShell::toastsStayAboveDialogs()
{
    AppRoot root;
    root.show();
    // Shown before the dialog on purpose: the dialog becomes a child of the window later and would
    // cover the toast if the layer were not kept in front.
    root.toasts().successToast(QStringLiteral("Your account has been created."));
    auto* dialog = new OverlayDialog(&root, true);
    dialog->open();
    // Later siblings are drawn on top: the toast layer must come after the dialog.
    const QObjectList& layers = root.children();
    QVERIFY(layers.indexOf(&root.toasts()) > layers.indexOf(dialog));
    dialog->reject();
}

void TestShell::glyphsMatchTheFontsNames()
{
    // The font package lists every symbol by name; our constants must be the code points of the
    // names they stand for.
    QFile names(QStringLiteral("/usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss"));
    if (!names.open(QIODevice::ReadOnly)) {
        QSKIP("the icon font package is not installed");
    }
    const QString scss = QString::fromUtf8(names.readAll());
    // Pairs the font's own symbol names with the constants. Each constant is a single UTF-16 unit,
    // so a code point above FFFF would not fit this table.
    const QList<QPair<const char*, char16_t>> used{
        {"settings", Glyph::Settings},
        {"sync", Glyph::Sync},
        {"help_outline", Glyph::Help},
        {"add", Glyph::Add},
        {"search", Glyph::Search},
        {"delete", Glyph::Delete},
        {"folder_off", Glyph::FolderOff},
        {"folder", Glyph::Folder},
        {"close", Glyph::Close},
        {"clear", Glyph::Clear},
        {"check", Glyph::Check},
        {"cancel", Glyph::Cancel},
        {"edit", Glyph::Edit},
        {"arrow_upward", Glyph::ArrowUp},
        {"arrow_downward", Glyph::ArrowDown},
        {"restore_from_trash", Glyph::RestoreFromTrash},
        {"more_vert", Glyph::MoreVert},
        {"person", Glyph::Person},
        {"logout", Glyph::Logout},
        {"lock", Glyph::Lock},
        {"lock_open", Glyph::LockOpen},
        {"login", Glyph::Login},
        {"arrow_forward", Glyph::ArrowForward},
        {"mail", Glyph::Mail},
        {"key", Glyph::Key},
        {"person_add", Glyph::PersonAdd},
        {"system_update", Glyph::SystemUpdate},
        {"visibility", Glyph::Visibility},
        {"warning", Glyph::Warning},
        {"pin", Glyph::Pin},
        {"arrow_back", Glyph::ArrowBack},
        {"palette", Glyph::Palette},
        {"description", Glyph::Description},
        {"info", Glyph::Info},
        {"content_copy", Glyph::ContentCopy},
    };
    for (const auto& [name, glyph] : used) {
        // The quotes around the name make the match exact: "folder" does not find "folder_off",
        // nor "lock" the entry for "lock_open". The captured group is the code point in
        // hexadecimal.
        const QRegularExpression entry(QStringLiteral("\"%1\": ([0-9a-f]+),").arg(QLatin1String(name)));
        const QRegularExpressionMatch match = entry.match(scss);
        // The name is passed as the message, so a failure tells which symbol the font does not
        // list.
        QVERIFY2(match.hasMatch(), name);
        QCOMPARE(match.captured(1).toUInt(nullptr, 16), uint(glyph));
    }
    // The names alone do not prove that anything can be drawn; the font must also load and contain
    // a glyph for one of the constants.
    QVERIFY(Glyphs::loadFont());
    QVERIFY(QFontMetrics(Glyphs::font(24)).inFontUcs4(Glyph::Settings));
}

void TestShell::windowMinimumSize_data()
{
    // The screen's work area, the margins of the window's frame, and the smallest client size
    // expected from them.
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QSize>("minimum");
    QTest::newRow("full HD") << QRect(0, 0, 1920, 1040) << QMargins() << QSize(1200, 800);
    QTest::newRow("exactly enough") << QRect(0, 0, 1200, 800) << QMargins() << QSize(1200, 800);
    // Each dimension is limited on its own: the width of 1200 fits, while the height drops from
    // 800 to the 768 available.
    QTest::newRow("laptop, no frame") << QRect(0, 0, 1366, 768) << QMargins() << QSize(1200, 768);
    // The frame is taken off before comparing: 728 - 31 - 1 = 696 for the height. The width left
    // is 1366 - 2 = 1364, so 1200 stands.
    QTest::newRow("laptop, task bar and title bar")
        << QRect(0, 0, 1366, 728) << QMargins(1, 31, 1, 1) << QSize(1200, 696);
    // Only the size of the work area counts, not its offset of 1920: the width becomes 1024 and
    // the height 600 - 24 = 576.
    QTest::newRow("second monitor, narrow")
        << QRect(1920, 0, 1024, 600) << QMargins(0, 24, 0, 0) << QSize(1024, 576);
    // 1080 - 8 = 1072 is the width left inside the frame. The 1912 left for the height is more
    // than enough, so it stays at 800.
    QTest::newRow("tall and narrow") << QRect(0, 0, 1080, 1920) << QMargins(4, 4, 4, 4) << QSize(1072, 800);
    // An empty work area means that nothing is known, and the full size is used instead of a
    // minimum of zero.
    QTest::newRow("no screen known") << QRect() << QMargins() << QSize(1200, 800);
}

void TestShell::windowMinimumSize()
{
    QFETCH(QRect, available);
    QFETCH(QMargins, frame);
    QFETCH(QSize, minimum);
    QCOMPARE(AppRoot::minimumSizeFor(available, frame), minimum);
}

void TestShell::windowMinimumSizeOnThisScreen()
{
    // The offscreen screen here is smaller than 1200 × 800, and its windows have a frame: the
    // window, frame and all, opens within the screen's work area and cannot be made smaller.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // A precondition of the test: on a screen large enough for 1200 × 800 the checks below would
    // not exercise the limit.
    QVERIFY(available.width() < 1200 || available.height() < 800);
    AppRoot root;
    root.show();
    root.resize(root.startSize());
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    // Only the size is tested. The frame is moved to the corner of the work area in thought, so
    // where the window was placed does not matter.
    QVERIFY2(available.contains(QRect(available.topLeft(), root.frameGeometry().size())),
             qPrintable(QStringLiteral("%1 x %2 does not fit")
                            .arg(root.frameGeometry().width())
                            .arg(root.frameGeometry().height())));
    // As large as fits: the frame fills the work area in the dimension that is short.
    const QSize frame = root.frameGeometry().size();
    // For each dimension one of two things holds: the frame uses all of the space, or the window
    // has its full intended size.
    QVERIFY(frame.width() == available.width() || root.width() == 1200);
    QVERIFY(frame.height() == available.height() || root.height() == 800);
    const QSize minimum = root.size();
    // Far below the minimum, so the request is raised to it and the size must come out unchanged.
    root.resize(300, 200);
    QCOMPARE(root.size(), minimum);
    QCOMPARE(root.windowTitle(), QStringLiteral("Kavira"));
}

KAVIRA_UI_TEST_MAIN(TestShell)
#include "TestShell.moc"
