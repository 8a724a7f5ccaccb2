// The first page's version check against a scripted server, when the page is gone before the reply.
#include "main/FirstRunPage.h"

#include "UiTestMain.h"
#include "client/FakeServer.h"
#include "main/AppRoot.h"
#include "main/HomeShell.h"
#include "server/ServiceConfig.h"
#include "server/VersionInfo.h"
#include "server/ui/UpdateDialog.h"
#include "session/AppState.h"
#include "shell/ui/Navigator.h"
#include "shell/ui/PageStack.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace kavira;
using kavira::test::FakeServer;
using kavira::test::ScriptedReply;

namespace {

// The tests read two things back from this reply: the version "2.0" and, through the dialog's lack
// of a cancel button, the force flag.
const char kForcedOffer[] =
    R"({"error_code":0,"data":{"version":"2.0","upgrade_url":"https://get.example.com/","force":1}})";

// The first page alone, with nowhere to go.
class NoRoutes : public Navigator
{
public:
    QString currentRoute() const override { return QStringLiteral("first_page"); }
    // Both ways of navigating report failure and change nothing, so the page can be tested without
    // a window or registered routes.
    bool pushRoute(const QString&) override { return false; }
    bool replaceWithRoute(const QString&) override { return false; }
};

// Searches every widget of the application, not one window, so that a dialog opened without any
// parent would be found too.
QList<UpdateDialog*> openUpdateDialogs()
{
    QList<UpdateDialog*> dialogs;
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* dialog = qobject_cast<UpdateDialog*>(widget)) {
            dialogs << dialog;
        }
    }
    return dialogs;
}

} // namespace

class TestFirstRunPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void offerArrivingAfterStartIsShownOverTheWindow();
    void offerArrivingAfterTheWindowClosedShowsNothing();

private:
    std::unique_ptr<FakeServer> m_server;
};

// The server comes first because the configuration needs its address, and the reply is scripted
// before any page can ask for it.
void TestFirstRunPage::init()
{
    m_server = std::make_unique<FakeServer>();
    // Answered a little late, so that the page is certainly gone before the offer is read.
    ScriptedReply offer = ScriptedReply::json(kForcedOffer);
    offer.delayMs = 200;
    m_server->script(offer);
    ServiceConfig::install(
        ServiceConfig::fromValues(m_server->baseUrl(), QStringLiteral("Ab3#Zq9!mP2$xY7&")));
    // Clears the version info an earlier test left, which would otherwise satisfy a wait before
    // this test's reply arrived.
    AppState::instance().reset();
}

void TestFirstRunPage::cleanup()
{
    // The list is a copy, so deleting the dialogs does not disturb the loop.
    for (UpdateDialog* dialog : openUpdateDialogs()) {
        delete dialog;
    }
    ServiceConfig::uninstall();
    m_server.reset();
    AppState::instance().reset();
}

void TestFirstRunPage::offerArrivingAfterStartIsShownOverTheWindow()
{
    HomeShell::registerRoute(QStringLiteral("sign_in"),
                             [](Navigator&) { return new QLabel(QStringLiteral("sign-in")); });
    AppRoot root;
    root.show();
    QPointer<FirstRunPage> first = qobject_cast<FirstRunPage*>(root.home().pages().top());
    QVERIFY(first);
    QTest::mouseClick(first->startButton(), Qt::LeftButton);
    // The replaced page is deleted through a deferred event, which is sent explicitly here so that
    // the page is gone before the 200 ms reply.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first.isNull());

    // The forced offer still reaches the user, over the page that replaced the first one.
    QTRY_COMPARE(openUpdateDialogs().size(), 1);
    UpdateDialog* dialog = openUpdateDialogs().first();
    QCOMPARE(dialog->window(), &root);
    QVERIFY(dialog->cancelButton() == nullptr);
    // The offer lies over the page as a dialog and adds no page to the stack.
    QCOMPARE(root.home().pages().names(), QStringList{QStringLiteral("sign_in")});
}

void TestFirstRunPage::offerArrivingAfterTheWindowClosedShowsNothing()
{
    NoRoutes nowhere;
    auto* page = new FirstRunPage(nowhere);
    page->show();
    delete page;
    // Proves that the reply was received and stored although its page is gone; without this,
    // finding no dialog could just mean that nothing had arrived yet.
    QTRY_VERIFY(AppState::instance().versionInfo() != nullptr);
    QCOMPARE(AppState::instance().versionInfo()->version.value_or(QString()), QStringLiteral("2.0"));
    // Gives a dialog queued by the reply the chance to appear before the check that there is none.
    QCoreApplication::processEvents();
    QVERIFY(openUpdateDialogs().isEmpty());
}

KAVIRA_UI_TEST_MAIN(TestFirstRunPage)
#include "FirstRunPageTest.moc"
