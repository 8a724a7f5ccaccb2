/*
 * Runs signing in, activation, account creation and unlocking on one page by showing and hiding a
 * single set of widgets. lookOf() and fieldsOf() describe each pane, showPane() applies them, and
 * m_pane then decides what the two controls do. Account operations run asynchronously through a
 * shared Link, which brings their results back to the page as pane changes and toasts. Locked and
 * LoggedOut events also move the page. The e-mail and password fields keep their text across
 * panes, and later steps read them even while they are hidden.
 */
#include "account/ui/SignInPage.h"

#include "account/AccountOperations.h"
#include "account/ui/FormField.h"
#include "account/ui/LogoutDialog.h"
#include "account/ui/UserCreatedDialog.h"
#include "server/AccountReply.h"
#include "session/FeedbackSink.h"
#include "shell/LocaleKeys.h"
#include "shell/TextTable.h"
#include "shell/ui/Feedback.h"
#include "shell/ui/Glyphs.h"
#include "shell/ui/Guarded.h"
#include "shell/ui/Navigator.h"
#include "shell/ui/PageStack.h"
#include "shell/ui/Pictures.h"
#include "shell/ui/Theme.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavira {

namespace {

constexpr int kColumnWidth = 360;
// Used both to push the screen and to recognise that it is already there, so the two cannot drift
// apart.
const QString kMainScreenRoute = QStringLiteral("main_screen");

struct PaneLook
{
    // The texts here are locale keys, not shown words; showPane() translates them each time a pane
    // is applied.
    const char* title;
    const char* mainButton;
    char16_t mainGlyph;
    const char* secondControl;
    // A link under the main button, or a button of the same size beside it.
    bool secondIsLink;
    bool logo;
    // The e-mail field's text as a second title line.
    bool addressLine;
};

// The fixed part of each pane, as a table. For LockPane it gives the unlock button, log-out as a
// button beside it (secondIsLink false), the logo, and the e-mail as second title line. A new pane
// needs an entry here and in fieldsOf(), and a case in both press handlers.
PaneLook lookOf(SignInPage::Pane pane)
{
    switch (pane) {
    case SignInPage::Pane::EmailPane:
        return {LocaleKey::LoginTip,
                LocaleKey::Continue,
                Glyph::ArrowForward,
                LocaleKey::CreateAccount,
                true,
                true,
                false};
    case SignInPage::Pane::PasswordPane:
        return {LocaleKey::LoginTip, LocaleKey::Login, Glyph::Login, LocaleKey::Cancel, true, true, true};
    case SignInPage::Pane::ActivationPane:
        return {LocaleKey::ActiveCodeTitle,
                LocaleKey::ActiveCode,
                Glyph::Check,
                LocaleKey::Cancel,
                true,
                true,
                true};
    case SignInPage::Pane::CreateAccountPane:
        return {LocaleKey::CreateAccount,
                LocaleKey::Create,
                Glyph::PersonAdd,
                LocaleKey::Cancel,
                false,
                false,
                false};
    case SignInPage::Pane::LockPane:
        return {
            LocaleKey::LockTitle, LocaleKey::Unlock, Glyph::LockOpen, LocaleKey::Logout, false, true, true};
    }
    // Only a value outside the cases gets here. The null keys become empty strings in showPane().
    return {};
}

// Only emptiness is tested: "" gives the problem text, "a" gives an empty text, which
// FormField::validate() takes as passing. The text is captured by value, so the check keeps the
// words it was made with.
FormField::Check requireText(QString problem)
{
    return [problem = std::move(problem)](const QString& value) {
        return value.isEmpty() ? problem : QString();
    };
}

} // namespace

// The page's side of the account operations: their callbacks reach the page only while it exists,
// their toasts go to the window's toast layer.
class SignInPage::Link final : public SignInPageCallbacks, public FeedbackSink
{
public:
    // The link hands itself over twice, once as the page callbacks and once as the toast sink.
    explicit Link(SignInPage* page) : m_page(page), m_operations(*this, *this) {}

    AccountOperations& operations() { return m_operations; }

    void showActivationPane() override
    {
        if (m_page) {
            m_page->showActivationPane();
        }
    }
    void clearMasterPassword() override
    {
        if (m_page) {
            m_page->clearMasterPassword();
        }
    }
    void showCreatedAccount(const QString& email) override
    {
        if (m_page) {
            m_page->showCreatedAccount(email);
        }
    }
    void openUserCreatedDialog(const QString& email) override
    {
        if (m_page) {
            m_page->openUserCreatedDialog(email);
        }
    }
    void openMainScreen() override
    {
        if (m_page) {
            m_page->openMainScreen();
        }
    }

    // Toasts do not ask for the page, so an operation that ends after the page is gone can still
    // report its result.
    void errorToast(const QString& message) override { Feedback::sink().errorToast(message); }
    void successToast(const QString& message) override { Feedback::sink().successToast(message); }
    void progressToast(const QString& message) override { Feedback::sink().progressToast(message); }

private:
    // Turns null when the page is destroyed. A running operation can keep the link alive longer
    // than that, which is why each callback tests it first.
    QPointer<SignInPage> m_page;
    AccountOperations m_operations;
};

namespace {

// Holds the link for as long as the operation runs.
template <class Link>
QCoro::Task<void> keepingLink([[maybe_unused]] std::shared_ptr<Link> link,
                              QCoro::Task<AccountOutcome> operation)
{
    // The link is a coroutine parameter and so lives in the coroutine's frame until this await is
    // over. The outcome is dropped, since the page learns of results through the callbacks and
    // toasts.
    co_await operation;
}

} // namespace

SignInPage::SignInPage(Navigator* navigator, QWidget* parent)
    : QWidget(parent), m_navigator(navigator), m_link(std::make_shared<Link>(this))
{
    setObjectName(QStringLiteral("signInPage"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 0, 24, 28);
    outer->setSpacing(0);
    // The column sits a little above the middle; the slogan closes the page at the bottom.
    outer->addStretch(2);

    // The logo has its own box so that hiding the box also removes the 32 pixels of space below
    // it.
    m_logoBox = new QWidget(this);
    auto* logoLayout = new QVBoxLayout(m_logoBox);
    logoLayout->setContentsMargins(0, 0, 0, 32);
    m_logo = new QLabel(m_logoBox);
    m_logo->setObjectName(QStringLiteral("logo"));
    m_logo->setAccessibleName(QStringLiteral("Kavira"));
    m_logo->setAlignment(Qt::AlignCenter);
    m_logo->setPixmap(
        Pictures::load(QStringLiteral("resource/images/img_logo_ip5.png"), 200, devicePixelRatioF()));
    logoLayout->addWidget(m_logo, 0, Qt::AlignHCenter);
    outer->addWidget(m_logoBox, 0, Qt::AlignHCenter);

    auto* column = new QWidget(this);
    column->setObjectName(QStringLiteral("signInColumn"));
    column->setFixedWidth(kColumnWidth);
    auto* form = new QVBoxLayout(column);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(12);

    m_title = new QLabel(column);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    form->addWidget(m_title);
    m_subtitle = new QLabel(column);
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    m_subtitle->setAlignment(Qt::AlignCenter);
    m_subtitle->setWordWrap(true);
    // The subtitle repeats what was typed as the e-mail, so it must not be read as markup.
    m_subtitle->setTextFormat(Qt::PlainText);
    form->addWidget(m_subtitle);
    form->addSpacing(8);

    // Puts a field into the form and hands it back, so each one below is created, placed and
    // stored in one step. All the fields share one column from top to bottom, and showPane()
    // decides which of them are seen.
    const auto add = [&](FormField* field) {
        form->addWidget(field);
        return field;
    };
    m_email = add(addField(translate(LocaleKey::EmailAddress), false, true));
    m_email->setCheck(requireText(translate(LocaleKey::EmailError)));
    m_email->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_password = add(addField(translate(LocaleKey::EnterPassword), true, true));
    m_password->setCheck(requireText(translate(LocaleKey::PasswordError)));
    m_code = add(addField(translate(LocaleKey::EnterActiveCode), false, true));
    m_code->setCheck(requireText(translate(LocaleKey::ActiveCodeError)));
    // The create-account checks are fixed English texts.
    m_newEmail = add(addField(translate(LocaleKey::EmailAddress), false, false));
    m_newEmail->setCheck(requireText(QStringLiteral("Error Email")));
    m_newPassword = add(addField(translate(LocaleKey::MasterPassword), true, false));
    m_newPassword->setCheck(requireText(QStringLiteral("Error Password")));
    m_repeatPassword = add(addField(translate(LocaleKey::EnterPasswordAgain), true, false));
    // This only asks that something was entered; createAccount() passes the three values together
    // to accountInputProblem().
    m_repeatPassword->setCheck(requireText(QStringLiteral("Error Password")));
    // Has no check, so it may stay empty; only its length is limited.
    m_hint = add(addField(translate(LocaleKey::PasswordHint), false, false));
    m_hint->lineEdit()->setMaxLength(static_cast<int>(kMaxHintLength));
    form->addSpacing(8);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_mainButton = new QPushButton(column);
    m_mainButton->setObjectName(QStringLiteral("primaryButton"));
    m_mainButton->setCursor(Qt::PointingHandCursor);
    m_mainButton->setFixedHeight(42);
    m_mainButton->setIconSize(QSize(18, 18));
    connect(m_mainButton, &QPushButton::clicked, this, &SignInPage::pressMainButton);
    // Both buttons have stretch 1 and share the row equally. When the side button is hidden, this
    // one takes the full width.
    buttons->addWidget(m_mainButton, 1);
    m_sideButton = new QPushButton(column);
    m_sideButton->setObjectName(QStringLiteral("sideButton"));
    m_sideButton->setCursor(Qt::PointingHandCursor);
    m_sideButton->setFixedHeight(42);
    m_sideButton->setIconSize(QSize(18, 18));
    connect(m_sideButton, &QPushButton::clicked, this, &SignInPage::pressSecondControl);
    buttons->addWidget(m_sideButton, 1);
    form->addLayout(buttons);

    // The second control exists twice, as this link and as the side button. Both lead to the same
    // handler, and showPane() shows exactly one of them.
    m_linkButton = new QPushButton(column);
    m_linkButton->setObjectName(QStringLiteral("textButton"));
    m_linkButton->setCursor(Qt::PointingHandCursor);
    connect(m_linkButton, &QPushButton::clicked, this, &SignInPage::pressSecondControl);
    form->addWidget(m_linkButton, 0, Qt::AlignHCenter);

    outer->addWidget(column, 0, Qt::AlignHCenter);
    // Of 100 spare pixels, the stretches of 2 and 3 put 40 above the content and 60 below it.
    outer->addStretch(3);

    m_slogan = new QLabel(this);
    m_slogan->setObjectName(QStringLiteral("slogan"));
    m_slogan->setAccessibleName(Pictures::kSloganText);
    m_slogan->setAlignment(Qt::AlignCenter);
    m_slogan->setPixmap(
        Pictures::load(QStringLiteral("resource/images/img_kavira_slogan.png"), 200, devicePixelRatioF()));
    outer->addWidget(m_slogan, 0, Qt::AlignHCenter);

    // textChanged also fires for setText(), so an address filled in by code reaches the subtitle
    // as well.
    connect(m_email->lineEdit(), &QLineEdit::textChanged, this, &SignInPage::updateSubtitle);
    connect(&Theme::instance(), &Theme::changed, this, &SignInPage::applyTheme);
    applyTheme();
    // The page is not visible yet, so this call sets no focus; showEvent() does that later.
    showPane(Pane::EmailPane);

    // Subscribed only after the widgets are built, because both handlers write to the fields.
    m_lockedSubscription =
        EventBus::instance().subscribe<Locked>(this, [this](const Locked&) { onLocked(); });
    m_loggedOutSubscription =
        EventBus::instance().subscribe<LoggedOut>(this, [this](const LoggedOut&) { onLoggedOut(); });

    // A remembered user whose vault is still here gets the lock pane.
    startGuarded(QStringLiteral("Login"), [](QPointer<SignInPage> page) -> QCoro::Task<void> {
        // The page comes in as a parameter, not a capture: parameters are kept in the coroutine's
        // frame, while captures would be lost with the temporary lambda at the first suspension.
        // As a QPointer it also shows whether the page was destroyed during the wait.
        auto asking = AccountOperations::rememberedUser();
        const std::optional<QString> userName = co_await asking;
        // Only while nothing else has moved the page on.
        if (page && userName && page->m_pane == Pane::EmailPane) {
            // The lock pane has no e-mail field of its own; unlocking signs in with the text
            // stored here.
            page->m_email->setText(*userName);
            page->showPane(Pane::LockPane);
        }
    }(this));
}

// Gives up only the page's share of the link. Operations still running hold their own share and
// finish without the page.
SignInPage::~SignInPage() = default;

// Enter in any field acts like a press on the main button of the current pane.
FormField* SignInPage::addField(const QString& placeholder, bool masked, bool clearable)
{
    auto* field = new FormField(placeholder, masked, clearable, this);
    connect(field, &FormField::submitted, this, &SignInPage::pressMainButton);
    return field;
}

// The order matters: the first field gets the focus when the pane is shown, and validation goes
// through the list from front to back.
QList<FormField*> SignInPage::fieldsOf(Pane pane) const
{
    switch (pane) {
    case Pane::EmailPane:
        return {m_email};
    case Pane::PasswordPane:
    case Pane::LockPane:
        return {m_password};
    case Pane::ActivationPane:
        return {m_code};
    case Pane::CreateAccountPane:
        return {m_newEmail, m_newPassword, m_repeatPassword, m_hint};
    }
    return {};
}

QList<FormField*> SignInPage::paneFields() const
{
    return fieldsOf(m_pane);
}

QPushButton* SignInPage::secondControl() const
{
    return lookOf(m_pane).secondIsLink ? m_linkButton : m_sideButton;
}

bool SignInPage::isLogoShown() const
{
    // Asks isHidden() because isVisible() would also be false while the whole page is off screen.
    return !m_logoBox->isHidden();
}

// Only errors are cleared here, and only when the pane changes. Typed text stays, so callers that
// want a field empty must clear it themselves.
void SignInPage::showPane(Pane pane)
{
    if (pane != m_pane) {
        // Errors answer a press on the pane that showed them; a pane entered anew starts clean
        // (the password pane and the lock pane share their field).
        for (FormField* field : fieldsOf(pane)) {
            field->clearError();
        }
    }
    // Set before the helpers below, since updateSubtitle(), applyTheme() and focusFirstField() all
    // read it.
    m_pane = pane;
    const PaneLook look = lookOf(pane);
    const QList<FormField*> shown = fieldsOf(pane);
    for (FormField* field :
         {m_email, m_password, m_code, m_newEmail, m_newPassword, m_repeatPassword, m_hint}) {
        field->setVisible(shown.contains(field));
    }
    m_logoBox->setVisible(look.logo);
    m_title->setText(translate(QString::fromLatin1(look.title)));
    m_mainButton->setText(translate(QString::fromLatin1(look.mainButton)));
    m_sideButton->setText(translate(QString::fromLatin1(look.secondControl)));
    m_linkButton->setText(translate(QString::fromLatin1(look.secondControl)));
    m_sideButton->setVisible(!look.secondIsLink);
    m_linkButton->setVisible(look.secondIsLink);
    updateSubtitle();
    applyTheme();
    focusFirstField();
    // Sent last, so a listener finds the pane complete. It is sent even when the same pane is
    // shown again.
    Q_EMIT paneChanged(pane);
}

void SignInPage::updateSubtitle()
{
    // With an empty e-mail the line is hidden, not left blank, so it takes no space under the
    // title.
    const bool shown = lookOf(m_pane).addressLine && !m_email->text().isEmpty();
    m_subtitle->setText(shown ? m_email->text() : QString());
    m_subtitle->setVisible(shown);
}

void SignInPage::focusFirstField()
{
    // Focus waits until the page is on screen; showEvent() calls this again then.
    if (!isVisible()) {
        return;
    }
    const QList<FormField*> fields = paneFields();
    if (!fields.isEmpty()) {
        fields.first()->lineEdit()->setFocus(Qt::OtherFocusReason);
    }
}

void SignInPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    focusFirstField();
}

// The icons depend on both the pane and the theme, so this runs from showPane() as well as on a
// theme change.
void SignInPage::applyTheme()
{
    const ThemeColors& colors = Theme::instance().colors();
    m_subtitle->setStyleSheet(
        QStringLiteral("color: %1; font-size: 15px;").arg(colors.onSurfaceVariant.name()));
    m_mainButton->setIcon(Glyphs::icon(lookOf(m_pane).mainGlyph, colors.onPrimary, 18));
    // The side button is shared between panes. The empty icon removes the log-out symbol when the
    // button serves as cancel on the create-account pane.
    m_sideButton->setIcon(m_pane == Pane::LockPane ? Glyphs::icon(Glyph::Logout, colors.onSurface, 18)
                                                   : QIcon());
}

bool SignInPage::validatePane()
{
    // In the loop validate() must stay left of the &&. With valid in front, an empty first field
    // would stop the later fields from being checked, and their errors would not appear.
    bool valid = true;
    for (FormField* field : paneFields()) {
        // Every field shows its own problem, not only the first one.
        valid = field->validate() && valid;
    }
    return valid;
}

void SignInPage::pressMainButton()
{
    if (!validatePane()) {
        return;
    }
    AccountOperations& operations = m_link->operations();
    switch (m_pane) {
    case Pane::EmailPane:
        // The address is only known to be non-empty at this point; no operation runs until the
        // password pane is confirmed.
        showPane(Pane::PasswordPane);
        break;
    case Pane::PasswordPane:
        // The link goes along with the operation because the operations object lives inside it.
        // Without that share, closing the page in the middle of a sign-in would destroy the object
        // being used.
        startGuarded(QStringLiteral("Login"),
                     keepingLink(m_link, operations.signIn(m_email->text(), m_password->text(), true)));
        break;
    // Differs from the password pane only in the last argument. The e-mail comes from the hidden
    // field, filled by the remembered user or by the earlier sign-in.
    case Pane::LockPane:
        startGuarded(QStringLiteral("Login"),
                     keepingLink(m_link, operations.signIn(m_email->text(), m_password->text(), false)));
        break;
    // Uses the e-mail and password entered on the earlier panes, so switching to this pane must
    // not clear them.
    case Pane::ActivationPane:
        startGuarded(QStringLiteral("Active"),
                     keepingLink(m_link, operations.activateAccount(m_email->text(), m_code->text(),
                                                                    m_password->text())));
        break;
    case Pane::CreateAccountPane:
        createAccount();
        break;
    }
}

// The second stage of checking: pressMainButton() has already refused empty fields, and this looks
// at the address and both passwords together. A problem comes back as a locale key and is shown as
// a toast, not under a field.
void SignInPage::createAccount()
{
    const std::optional<QString> problem = AccountOperations::accountInputProblem(
        m_newEmail->text(), m_newPassword->text(), m_repeatPassword->text());
    if (problem) {
        Feedback::sink().errorToast(translate(*problem));
        return;
    }
    startGuarded(QStringLiteral("Create User"),
                 keepingLink(m_link, m_link->operations().createAccount(
                                         m_newEmail->text(), m_newPassword->text(), m_hint->text())));
}

void SignInPage::pressSecondControl()
{
    switch (m_pane) {
    case Pane::EmailPane:
        showPane(Pane::CreateAccountPane);
        break;
    case Pane::PasswordPane:
    case Pane::ActivationPane:
    case Pane::CreateAccountPane:
        // Cancelling activation goes back to the e-mail pane, not to the password pane it came
        // from.
        showPane(Pane::EmailPane);
        break;
    case Pane::LockPane:
        // The pane stays as it is while the dialog is open; the page moves on only when LoggedOut
        // arrives in onLoggedOut().
        LogoutDialog::open(this);
        break;
    }
}

void SignInPage::showActivationPane()
{
    // showPane() leaves errors alone when this pane is already showing, so the old one is removed
    // here.
    m_code->clearError();
    showPane(Pane::ActivationPane);
}

void SignInPage::clearMasterPassword()
{
    m_password->clear();
}

void SignInPage::showCreatedAccount(const QString& email)
{
    // The new address is carried over to the e-mail pane, so signing in can go on without typing
    // it again.
    m_email->setText(email);
    m_email->clearError();
    for (FormField* field : fieldsOf(Pane::CreateAccountPane)) {
        // clear() empties only the text and leaves the error line, so both calls are needed. The
        // typed passwords and the hint go with it.
        field->clear();
        field->clearError();
    }
    showPane(Pane::EmailPane);
}

void SignInPage::openUserCreatedDialog(const QString& email)
{
    UserCreatedDialog::open(this, email);
}

void SignInPage::openMainScreen()
{
    Navigator* shell = m_navigator;
    // Without a navigator the page stays where it is and only a debug line is written.
    if (!shell) {
        qDebug() << "sign-in: no window to open the main screen in";
        return;
    }
    // Two sign-ins ending one after the other must not stack two main screens.
    if (shell->currentRoute() == kMainScreenRoute) {
        return;
    }
    if (!shell->pushRoute(kMainScreenRoute)) {
        qDebug() << "sign-in: the main screen is not registered";
    }
}

// The password is wiped but the e-mail is kept, because the lock pane shows it and unlocking signs
// in with it.
void SignInPage::onLocked()
{
    m_password->clear();
    m_password->clearError();
    showPane(Pane::LockPane);
}

void SignInPage::onLoggedOut()
{
    m_email->clear();
    m_password->clear();
    m_email->clearError();
    // showPane() clears only the errors of the pane it enters, and the password field is not on
    // the e-mail pane, so its error is cleared by hand.
    m_password->clearError();
    showPane(Pane::EmailPane);
}

} // namespace kavira
