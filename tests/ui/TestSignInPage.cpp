// The sign-in page: its panes, field checks, clear buttons, the create-account checks before
// anything is sent, and its reactions to locking, logging out and a remembered user.
#include "UiTestMain.h"
#include "account/ui/FormField.h"
#include "account/ui/SignInPage.h"
#include "account/ui/UserCreatedDialog.h"
#include "main/AppRoot.h"
#include "main/HomeShell.h"
#include "server/ServiceConfig.h"
#include "session/AppState.h"
#include "shell/EventBus.h"
#include "shell/Events.h"
#include "shell/Preferences.h"
#include "shell/TextTable.h"
#include "shell/ui/OverlayDialog.h"
#include "shell/ui/PageStack.h"
#include "shell/ui/ToastLayer.h"
#include "store/VaultDatabase.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace kavira;
using Pane = SignInPage::Pane;

namespace {

// A loopback HTTP endpoint that records each request's bytes and answers every one with the same
// JSON envelope.
class RecordingServer : public QObject
{
public:
    explicit RecordingServer(QByteArray replyBody) : m_replyBody(std::move(replyBody))
    {
        // Port 0 lets the system pick a free port, so baseUrl() has a usable number only after
        // this call.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // Takes every waiting connection, so several that arrived together are all served by
            // one signal.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // Each socket collects into its own buffer, because a request may arrive in
                // several pieces and requests on different sockets must not mix.
                m_buffers.insert(socket, QByteArray());
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            }
        });
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()); }
    const QList<QByteArray>& requests() const { return m_requests; }

private:
    // Runs on each arrival of bytes and returns early until the request is whole: first the blank
    // line that ends the headers, then as many body bytes as they announce. Only a whole request
    // is recorded and answered.
    void read(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            return;
        }
        // A request without a length header counts as having no body, so it is complete at the
        // blank line.
        qsizetype length = 0;
        // Splitting at '\n' leaves a '\r' at the end of each line, which trimmed() drops together
        // with the space after the colon. The 15 below is the length of "content-length:".
        for (const QByteArray& line : buffer.left(headerEnd).split('\n')) {
            if (line.toLower().startsWith("content-length:")) {
                length = line.mid(15).trimmed().toLongLong();
            }
        }
        // The 4 is the blank-line marker itself. With the marker at offset 100 and a body of 20
        // bytes, the request is complete at 124 bytes.
        if (buffer.size() < headerEnd + 4 + length) {
            return;
        }
        // The copy has to come before the removal on the next line, since buffer is a reference
        // into m_buffers and is no longer valid after it.
        m_requests << buffer;
        m_buffers.remove(socket);
        socket->write(
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
            QByteArray::number(m_replyBody.size()) + "\r\n\r\n" + m_replyBody);
        // Closes only after the pending reply bytes are written, and so keeps the promise of the
        // "Connection: close" header.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QByteArray m_replyBody;
    // Requests still being received; an entry is dropped once its request is complete.
    QHash<QTcpSocket*, QByteArray> m_buffers;
    // Complete requests, with request line, headers and body together, so a test can search for a
    // path as well as for a posted value.
    QList<QByteArray> m_requests;
};

// The window with the sign-in page as its only page.
struct Window
{
    // The "sign_in" route must be registered before this runs, which initTestCase() takes care of.
    Window()
    {
        root = std::make_unique<AppRoot>();
        // Some tests compare positions and widths, so the window gets a definite size before it is
        // shown.
        root->resize(1200, 800);
        root->home().replaceWithRoute(QStringLiteral("sign_in"));
        // isVisible() is true only for widgets whose ancestors are shown too, so the visibility
        // checks in the tests depend on this call.
        root->show();
        page = qobject_cast<SignInPage*>(root->home().pages().top());
    }
    std::unique_ptr<AppRoot> root;
    SignInPage* page = nullptr;
};

// The second call gives a turn to work that was queued while the first one ran.
void processEvents()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Replaces the field's content, because the keys go over a full selection. A second call on the
// same field therefore overwrites the first text. With an empty text no key is sent and the old
// content stays.
void typeInto(FormField* field, const QString& text)
{
    field->lineEdit()->setFocus();
    field->lineEdit()->selectAll();
    QTest::keyClicks(field->lineEdit(), text);
}

void pressEnter(FormField* field)
{
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
}

// Gives one entry per field in the same order, and an empty string where no error label is
// visible. Text left in a hidden label thus counts as no error.
QStringList errorsOf(const QList<FormField*>& fields)
{
    QStringList errors;
    for (FormField* field : fields) {
        errors << (field->errorLabel()->isVisible() ? field->error() : QString());
    }
    return errors;
}

// Looks the expected wording up in the text table at run time, so these checks follow the table
// when a text changes.
QString keyText(const char* key)
{
    return translate(QString::fromLatin1(key));
}

} // namespace

// Each test builds its own Window, so pages do not carry over. The service configuration, the
// preferences and the application state are shared by the whole process and are reset in
// cleanup(). A slot ending in _data fills a table, and Qt Test runs the slot of the same name once
// per row.
class TestSignInPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void emptyFieldsAreRefused_data();
    void emptyFieldsAreRefused();
    void errorStaysUntilTheNextPress();
    void paneSwitchesKeepTypedValues();
    void logoOnEveryPaneButCreate();
    void createAccountProblemsSendNothing_data();
    void createAccountProblemsSendNothing();
    void createdAccountLandsOnEmailPane();
    void clearButtons_data();
    void clearButtons();
    void lockedAndLoggedOut();
    void rememberedUserAtStart_data();
    void rememberedUserAtStart();
    void callbacksSwitchPanes();
};

// Qt Test calls this once before the first test, so the route exists by the time a Window asks for
// it.
void TestSignInPage::initTestCase()
{
    HomeShell::registerRoute(QStringLiteral("sign_in"),
                             [](Navigator& navigator) { return new SignInPage(&navigator); });
}

// Runs after every test and every data row, also when a check failed and the test returned early.
// The test's local Window is already destroyed by then. The last call lets queued work finish here
// instead of in the next test.
void TestSignInPage::cleanup()
{
    ServiceConfig::uninstall();
    Preferences::instance().removeLastUserName();
    AppState::instance().reset();
    processEvents();
}

void TestSignInPage::emptyFieldsAreRefused_data()
{
    QTest::addColumn<Pane>("pane");
    QTest::addColumn<bool>("byEnter");
    QTest::addColumn<QStringList>("errors");

    // The messages of the create-account pane are expected as fixed text, unlike those of the
    // other panes, which go through keyText().
    const QString pw = QStringLiteral("Error Password");
    // Five panes with two ways of submitting give ten rows; the way is part of the row name, which
    // keeps the names distinct.
    for (const bool byEnter : {false, true}) {
        const char* how = byEnter ? "enter" : "click";
        QTest::addRow("email %s", how) << Pane::EmailPane << byEnter << QStringList{keyText("email_error")};
        QTest::addRow("password %s", how)
            << Pane::PasswordPane << byEnter << QStringList{keyText("password_error")};
        QTest::addRow("activation %s", how)
            << Pane::ActivationPane << byEnter << QStringList{keyText("active_code_error")};
        QTest::addRow("lock %s", how) << Pane::LockPane << byEnter << QStringList{keyText("password_error")};
        // The hint has no check.
        QTest::addRow("create %s", how) << Pane::CreateAccountPane << byEnter
                                        << QStringList{QStringLiteral("Error Email"), pw, pw, QString()};
    }
}

void TestSignInPage::emptyFieldsAreRefused()
{
    QFETCH(Pane, pane);
    QFETCH(bool, byEnter);
    QFETCH(QStringList, errors);

    Window window;
    window.page->showPane(pane);
    const QList<FormField*> fields = window.page->paneFields();
    // No error may show before the press. The comparison also fails if a pane shows an error
    // merely because it was opened.
    QCOMPARE(errorsOf(fields), QStringList(fields.size(), QString()));
    if (byEnter) {
        // Enter is pressed in the last field of the pane, which on the create-account pane is the
        // hint.
        pressEnter(fields.last());
    } else {
        QTest::mouseClick(window.page->mainButton(), Qt::LeftButton);
    }
    // The whole list is compared, so on the create-account pane one press must mark all three
    // checked fields at once, not just the first empty one.
    QCOMPARE(errorsOf(fields), errors);
    QCOMPARE(window.page->pane(), pane);
    // Nothing was started: no configuration is installed, so a request would have failed loudly.
    processEvents();
    QVERIFY(!window.root->toasts().hasToast());
}

void TestSignInPage::errorStaysUntilTheNextPress()
{
    Window window;
    FormField* email = window.page->emailField();
    QTest::mouseClick(window.page->mainButton(), Qt::LeftButton);
    QCOMPARE(email->error(), keyText("email_error"));

    // Typing does not remove the error; the next press does. Any text passes: no address check.
    typeInto(email, QStringLiteral("not an address"));
    QVERIFY(email->errorLabel()->isVisible());
    QTest::mouseClick(window.page->mainButton(), Qt::LeftButton);
    QVERIFY(!email->hasError());
    QVERIFY(!email->errorLabel()->isVisible());
    QCOMPARE(window.page->pane(), Pane::PasswordPane);

    // An error belongs to the press that showed it: the pane entered again starts clean.
    QTest::mouseClick(window.page->mainButton(), Qt::LeftButton);
    // The password is still empty, so this second press on the password pane raises the error that
    // the next step needs.
    QVERIFY(window.page->passwordField()->hasError());
    // Switches by a direct call and not by a press, so only the switch itself can have taken the
    // error away.
    window.page->showPane(Pane::LockPane);
    QVERIFY(!window.page->passwordField()->errorLabel()->isVisible());
}

// Walks from e-mail to password and back, then to create-account and back. The login button is
// never pressed, so no request and no service configuration are needed.
void TestSignInPage::paneSwitchesKeepTypedValues()
{
    Window window;
    SignInPage* page = window.page;
    QCOMPARE(page->pane(), Pane::EmailPane);
    QCOMPARE(page->titleLabel()->text(), keyText("login_tip"));

    typeInto(page->emailField(), QStringLiteral("Ann@Example.com"));
    pressEnter(page->emailField());
    QCOMPARE(page->pane(), Pane::PasswordPane);
    QCOMPARE(page->mainButton()->text(), keyText("login"));
    // The address appears with its capitals, exactly as typed.
    QCOMPARE(page->subtitleLabel()->text(), QStringLiteral("Ann@Example.com"));
    QCOMPARE(window.root->focusWidget(), page->passwordField()->lineEdit());
    QCOMPARE(page->passwordField()->lineEdit()->echoMode(), QLineEdit::Password);
    typeInto(page->passwordField(), QStringLiteral("s3cret"));

    // The second control changes its role with the pane: here it cancels, on the e-mail pane it
    // opens create-account, and there it leads back again.
    QCOMPARE(page->secondControl()->text(), keyText("cancel"));
    QTest::mouseClick(page->secondControl(), Qt::LeftButton);
    QCOMPARE(page->pane(), Pane::EmailPane);
    QCOMPARE(page->emailField()->text(), QStringLiteral("Ann@Example.com"));
    // Cancelling hides the password field but does not empty it.
    QCOMPARE(page->passwordField()->text(), QStringLiteral("s3cret"));

    QCOMPARE(page->secondControl()->text(), keyText("create_account"));
    QTest::mouseClick(page->secondControl(), Qt::LeftButton);
    QCOMPARE(page->pane(), Pane::CreateAccountPane);
    QCOMPARE(page->titleLabel()->text(), keyText("create_account"));
    // The positions compared below are settled by the layout, which needs events to run after the
    // pane switch.
    processEvents();
    // On this pane the second control is a button beside the main one.
    QCOMPARE(page->secondControl()->y(), page->mainButton()->y());
    QVERIFY(page->secondControl()->x() > page->mainButton()->x());
    QTest::mouseClick(page->secondControl(), Qt::LeftButton);
    QCOMPARE(page->pane(), Pane::EmailPane);
    QCOMPARE(page->emailField()->text(), QStringLiteral("Ann@Example.com"));
}

void TestSignInPage::logoOnEveryPaneButCreate()
{
    Window window;
    SignInPage* page = window.page;
    QLabel* logo = page->findChild<QLabel*>(QStringLiteral("logo"));
    QVERIFY(logo);
    for (const Pane pane : {Pane::EmailPane, Pane::PasswordPane, Pane::ActivationPane,
                            Pane::CreateAccountPane, Pane::LockPane}) {
        page->showPane(pane);
        processEvents();
        QCOMPARE(logo->isVisible(), pane != Pane::CreateAccountPane);
        // The visible pane lies under the logo and its fields use the whole column.
        const QList<FormField*> fields = page->paneFields();
        for (FormField* field : fields) {
            QVERIFY(field->isVisible());
            // The main button's parent widget stands for the column, so each field must be as wide
            // as that parent.
            QCOMPARE(field->width(), page->mainButton()->parentWidget()->width());
            if (logo->isVisible()) {
                // A field's own y() is relative to its parent, so its top edge is first mapped
                // into page coordinates. On the create-account pane the logo is hidden and this
                // check is skipped.
                QVERIFY(field->mapTo(page, QPoint()).y() > logo->geometry().bottom());
            }
        }
    }
    // The slogan sits at the bottom of the page.
    QLabel* slogan = page->findChild<QLabel*>(QStringLiteral("slogan"));
    QVERIFY(slogan && slogan->isVisible());
    // On a page 800 pixels high the slogan's lower edge would have to lie below y = 740.
    QVERIFY(slogan->geometry().bottom() > page->height() - 60);
}

// The first password is "pw-1" in every run, so each row has exactly one problem: three rows have
// a bad address with matching passwords, the last a good address with differing ones.
void TestSignInPage::createAccountProblemsSendNothing_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("repeated");
    QTest::addColumn<QString>("problemKey");

    QTest::newRow("no full stop in the domain") << "ann@example"
                                                << "pw-1"
                                                << "email_format_error";
    QTest::newRow("one-letter last label") << "ann@example.c"
                                           << "pw-1"
                                           << "email_format_error";
    QTest::newRow("two at signs") << "ann@@example.com"
                                  << "pw-1"
                                  << "email_format_error";
    // The address is valid although it is all in capitals; if it were refused, the address message
    // would appear instead of this one.
    QTest::newRow("passwords differ") << "ANN@EXAMPLE.COM"
                                      << "pw-2"
                                      << "password_not_match";
}

void TestSignInPage::createAccountProblemsSendNothing()
{
    QFETCH(QString, email);
    QFETCH(QString, repeated);
    QFETCH(QString, problemKey);

    // After this reply the page treats the account as created, which the second half of the test
    // relies on. The server is declared before the window and is therefore destroyed after it.
    RecordingServer server(R"({"error_code":0,"error_message":null,"data":{"status":1}})");
    ServiceConfig::install(ServiceConfig::fromValues(server.baseUrl(), QStringLiteral("Ab3#Zq9!mP2$xY7&")));
    Window window;
    SignInPage* page = window.page;
    page->showPane(Pane::CreateAccountPane);
    typeInto(page->newEmailField(), email);
    typeInto(page->newPasswordField(), QStringLiteral("pw-1"));
    typeInto(page->repeatPasswordField(), repeated);
    QTest::mouseClick(page->mainButton(), Qt::LeftButton);

    // Checked straight after the click without waiting, so the page must report the problem before
    // it returns to the event loop.
    QCOMPARE(window.root->toasts().visibleKind(), ToastLayer::Kind::Error);
    QCOMPARE(window.root->toasts().visibleMessage(), translate(problemKey));
    QCOMPARE(page->pane(), Pane::CreateAccountPane);
    // A refused form keeps what was typed, so the user can correct it.
    QCOMPARE(page->newEmailField()->text(), email);

    // A valid form sent next is the first and only request the server sees.
    typeInto(page->newEmailField(), QStringLiteral("ann@example.com"));
    typeInto(page->repeatPasswordField(), QStringLiteral("pw-1"));
    QTest::mouseClick(page->mainButton(), Qt::LeftButton);
    // The server lives in this thread and can answer only while events are processed, which this
    // macro does while it waits.
    QTRY_COMPARE(page->pane(), Pane::EmailPane);
    QCOMPARE(server.requests().size(), 1);
    QVERIFY(server.requests().first().contains("ann@example.com"));
}

void TestSignInPage::createdAccountLandsOnEmailPane()
{
    RecordingServer server(R"({"error_code":0,"error_message":null,"data":{"status":1}})");
    ServiceConfig::install(ServiceConfig::fromValues(server.baseUrl(), QStringLiteral("Ab3#Zq9!mP2$xY7&")));
    Window window;
    SignInPage* page = window.page;
    // Puts an older address in the sign-in field, so the check below proves that the new account's
    // address replaces it.
    typeInto(page->emailField(), QStringLiteral("old@example.com"));
    page->showPane(Pane::CreateAccountPane);
    typeInto(page->newEmailField(), QStringLiteral("New.User@Example.org"));
    typeInto(page->newPasswordField(), QStringLiteral("correct horse"));
    typeInto(page->repeatPasswordField(), QStringLiteral("correct horse"));
    // The hint may stay empty. Enter in the last field creates.
    pressEnter(page->hintField());

    QTRY_COMPARE(page->pane(), Pane::EmailPane);
    QCOMPARE(page->emailField()->text(), QStringLiteral("New.User@Example.org"));
    for (FormField* field :
         {page->newEmailField(), page->newPasswordField(), page->repeatPasswordField(), page->hintField()}) {
        // Nothing of the finished form may remain, the two passwords above all, if the pane is
        // opened again.
        QVERIFY(field->text().isEmpty());
    }
    QCOMPARE(window.root->toasts().visibleKind(), ToastLayer::Kind::Success);
    QCOMPARE(window.root->toasts().visibleMessage(), keyText("user_created"));
    // Success shows in two places at the same time: the toast checked above and one dialog over
    // the window.
    const QList<OverlayDialog*> dialogs = OverlayDialog::openDialogs(window.root.get());
    QCOMPARE(dialogs.size(), 1);
    auto* created = qobject_cast<UserCreatedDialog*>(dialogs.first());
    QVERIFY(created);
    QVERIFY(created->messageLabel()->text().contains(QStringLiteral("New.User@Example.org")));
    QCOMPARE(server.requests().size(), 1);
    // The recorded bytes begin with the request line, so the path can be searched for like any
    // other text.
    QVERIFY(server.requests().first().contains("v2/api/apps/userCreate"));
}

void TestSignInPage::clearButtons_data()
{
    QTest::addColumn<Pane>("pane");
    // The position in paneFields(): on the create-account pane 0 is the new address, 1 the new
    // password and 3 the hint.
    QTest::addColumn<int>("fieldIndex");
    QTest::addColumn<bool>("clearable");

    QTest::newRow("e-mail") << Pane::EmailPane << 0 << true;
    QTest::newRow("master password") << Pane::PasswordPane << 0 << true;
    QTest::newRow("activation code") << Pane::ActivationPane << 0 << true;
    QTest::newRow("lock password") << Pane::LockPane << 0 << true;
    QTest::newRow("new e-mail") << Pane::CreateAccountPane << 0 << false;
    QTest::newRow("new password") << Pane::CreateAccountPane << 1 << false;
    QTest::newRow("hint") << Pane::CreateAccountPane << 3 << false;
}

void TestSignInPage::clearButtons()
{
    QFETCH(Pane, pane);
    QFETCH(int, fieldIndex);
    QFETCH(bool, clearable);

    Window window;
    window.page->showPane(pane);
    FormField* field = window.page->paneFields().at(fieldIndex);
    // A field without a clear button has a null clearAction(), so the rows that expect none end
    // after this check.
    QCOMPARE(field->clearAction() != nullptr, clearable);
    if (!clearable) {
        return;
    }
    // The button stays hidden while the field is empty and appears with the first text.
    QVERIFY(!field->clearAction()->isVisible());
    typeInto(field, QStringLiteral("something"));
    QVERIFY(field->clearAction()->isVisible());
    QVERIFY(!field->clearAction()->icon().isNull());
    // The button the field shows for the action is what the user clicks.
    QToolButton* button = nullptr;
    // QLineEdit shows an added action through a tool button of its own, which is found here by its
    // default action.
    for (QToolButton* candidate : field->lineEdit()->findChildren<QToolButton*>()) {
        if (candidate->defaultAction() == field->clearAction()) {
            button = candidate;
        }
    }
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(field->text().isEmpty());
    // Clearing must act on the field alone and leave the pane where it is.
    QCOMPARE(window.page->pane(), pane);
}

// Locking and logging out differ in what they keep: locking drops the password but keeps the
// address for the unlock pane, while logging out empties both.
void TestSignInPage::lockedAndLoggedOut()
{
    Window window;
    SignInPage* page = window.page;
    typeInto(page->emailField(), QStringLiteral("ann@example.com"));
    page->showPane(Pane::PasswordPane);
    typeInto(page->passwordField(), QStringLiteral("s3cret"));

    EventBus::instance().publish(Locked{});
    // The pane is polled, so the test holds whether the page reacts during publish() or only later
    // from the event loop.
    QTRY_COMPARE(page->pane(), Pane::LockPane);
    QVERIFY(page->passwordField()->text().isEmpty());
    QCOMPARE(page->titleLabel()->text(), keyText("lock_title"));
    QCOMPARE(page->subtitleLabel()->text(), QStringLiteral("ann@example.com"));
    QVERIFY(page->subtitleLabel()->isVisible());
    QCOMPARE(page->mainButton()->text(), keyText("unlock"));
    QCOMPARE(page->secondControl()->text(), keyText("logout"));

    // Fills the password again, so the check after the logout has something that must be cleared.
    typeInto(page->passwordField(), QStringLiteral("again"));
    EventBus::instance().publish(LoggedOut{});
    QTRY_COMPARE(page->pane(), Pane::EmailPane);
    QVERIFY(page->emailField()->text().isEmpty());
    QVERIFY(page->passwordField()->text().isEmpty());
}

void TestSignInPage::rememberedUserAtStart_data()
{
    QTest::addColumn<bool>("vaultFileExists");
    QTest::addColumn<Pane>("pane");
    QTest::newRow("vault kept") << true << Pane::LockPane;
    QTest::newRow("vault removed by hand") << false << Pane::EmailPane;
}

// The remembered name and the vault file have to be in place before the Window is built, because
// the page chooses its first pane from them.
void TestSignInPage::rememberedUserAtStart()
{
    QFETCH(bool, vaultFileExists);
    QFETCH(Pane, pane);

    const QString user = QStringLiteral("Remembered@Example.com");
    Preferences::instance().setLastUserName(user);
    const QString vaultPath = VaultDatabase::databaseFilePath(user);
    // Opening a file for writing does not create missing folders, so the path is made first.
    QDir().mkpath(QFileInfo(vaultPath).path());
    // Removes a file left by an earlier run, so the row without a vault really starts without one.
    QFile::remove(vaultPath);
    if (vaultFileExists) {
        // An empty file is enough, as only its existence matters here. The inner scope closes it
        // before the window is built.
        QFile file(vaultPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    Window window;
    QTRY_COMPARE(window.page->pane(), pane);
    // Without the vault file the remembered name is not offered either, although it is still in
    // the preferences.
    QCOMPARE(window.page->emailField()->text(), vaultFileExists ? user : QString());
    QCOMPARE(window.page->subtitleLabel()->isVisible(), vaultFileExists);
    if (vaultFileExists) {
        QCOMPARE(window.page->subtitleLabel()->text(), user);
    }
    // cleanup() resets the preference but does not touch the file, so the test removes it itself.
    QFile::remove(vaultPath);
}

// Calls the page's methods directly, so no server is needed to reach the states that follow a
// sign-in.
void TestSignInPage::callbacksSwitchPanes()
{
    Window window;
    SignInPage* page = window.page;
    typeInto(page->emailField(), QStringLiteral("ann@example.com"));
    page->showPane(Pane::PasswordPane);
    typeInto(page->passwordField(), QStringLiteral("s3cret"));

    // Not activated yet: the typed values stay for the sign-in after activation.
    page->showActivationPane();
    QCOMPARE(page->pane(), Pane::ActivationPane);
    QCOMPARE(page->passwordField()->text(), QStringLiteral("s3cret"));
    QCOMPARE(page->subtitleLabel()->text(), QStringLiteral("ann@example.com"));
    QCOMPARE(page->titleLabel()->text(), keyText("active_code_title"));
    // The activation code is readable while typed, unlike the master password, whose echo is
    // hidden.
    QCOMPARE(page->codeField()->lineEdit()->echoMode(), QLineEdit::Normal);

    // Signed in: only the password goes, the pane stays (the main screen covers it).
    page->clearMasterPassword();
    QVERIFY(page->passwordField()->text().isEmpty());
    QCOMPARE(page->emailField()->text(), QStringLiteral("ann@example.com"));
    QCOMPARE(page->pane(), Pane::ActivationPane);

    // The main screen is pushed once, however many sign-ins end.
    int built = 0;
    // Registers a plain label as the main screen and counts how often the factory runs.
    HomeShell::registerRoute(QStringLiteral("main_screen"), [&built](Navigator&) {
        ++built;
        return new QLabel(QStringLiteral("main screen test double"));
    });
    page->openMainScreen();
    page->openMainScreen();
    QCOMPARE(window.root->home().pages().names(),
             (QStringList{QStringLiteral("sign_in"), QStringLiteral("main_screen")}));
    // The names above show that one page is on the stack; this count also rules out a second page
    // that was built and then dropped.
    QCOMPARE(built, 1);
}

KAVIRA_UI_TEST_MAIN(TestSignInPage)
#include "TestSignInPage.moc"
