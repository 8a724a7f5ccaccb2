#pragma once

#include "account/SignInPageCallbacks.h"
#include "shell/EventBus.h"

#include <QList>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

namespace kavira {

class Navigator;

class FormField;

// The page through which a user reaches the vault. It stays under the main screen for the whole
// run, so locking or logging out lands here again. Exactly one of five panes is visible; the
// fields are shared between panes and keep their values across switches unless a transition
// clears them. Every pane's main button checks that pane's fields only; a failed check shows its
// text under the field until the next press of that button. Enter in a field presses the main
// button. The account work is done by the account operations, which call back into the page.
class SignInPage : public QWidget, public SignInPageCallbacks
{
    Q_OBJECT

public:
    enum class Pane
    {
        EmailPane,
        PasswordPane,
        ActivationPane,
        CreateAccountPane,
        LockPane,
    };
    Q_ENUM(Pane)

    // Shows the e-mail pane, then the lock pane when a user is remembered.
    // navigator opens the main screen after sign-in; without one (a page tested alone) it stays.
    explicit SignInPage(Navigator* navigator = nullptr, QWidget* parent = nullptr);
    ~SignInPage() override;

    Pane pane() const { return m_pane; }
    void showPane(Pane pane);
    bool isLogoShown() const;

    // What the account operations ask of the page.
    void showActivationPane() override;
    void clearMasterPassword() override;
    void showCreatedAccount(const QString& email) override;
    void openUserCreatedDialog(const QString& email) override;
    void openMainScreen() override;

    // The parts of the page, for tests.
    FormField* emailField() const { return m_email; }
    FormField* passwordField() const { return m_password; }
    FormField* codeField() const { return m_code; }
    FormField* newEmailField() const { return m_newEmail; }
    FormField* newPasswordField() const { return m_newPassword; }
    FormField* repeatPasswordField() const { return m_repeatPassword; }
    FormField* hintField() const { return m_hint; }
    // The fields of the visible pane, top to bottom.
    QList<FormField*> paneFields() const;
    QLabel* titleLabel() const { return m_title; }
    // The second title line: the address the pane is about; hidden on the e-mail and create panes.
    QLabel* subtitleLabel() const { return m_subtitle; }
    QPushButton* mainButton() const { return m_mainButton; }
    // The second control: a link under the main button, or a button beside it.
    QPushButton* secondControl() const;

Q_SIGNALS:
    void paneChanged(SignInPage::Pane pane);

protected:
    void showEvent(QShowEvent* event) override;

private:
    class Link;

    FormField* addField(const QString& placeholder, bool masked, bool clearable);
    QList<FormField*> fieldsOf(Pane pane) const;
    // Checks the fields of the visible pane; every failed one shows its error.
    bool validatePane();
    void pressMainButton();
    void pressSecondControl();
    void createAccount();
    void updateSubtitle();
    void focusFirstField();
    void applyTheme();
    void onLocked();
    void onLoggedOut();

    Pane m_pane = Pane::EmailPane;
    // The account operations and the page's callbacks for them; shared with every operation still
    // running, so one that ends after the page is gone touches nothing of it.
    Navigator* m_navigator = nullptr;
    std::shared_ptr<Link> m_link;

    QWidget* m_logoBox = nullptr;
    QLabel* m_logo = nullptr;
    QLabel* m_slogan = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    FormField* m_email = nullptr;
    FormField* m_password = nullptr;
    FormField* m_code = nullptr;
    FormField* m_newEmail = nullptr;
    FormField* m_newPassword = nullptr;
    FormField* m_repeatPassword = nullptr;
    FormField* m_hint = nullptr;
    QPushButton* m_mainButton = nullptr;
    QPushButton* m_sideButton = nullptr;
    QPushButton* m_linkButton = nullptr;

    Subscription m_lockedSubscription;
    Subscription m_loggedOutSubscription;
};

} // namespace kavira
