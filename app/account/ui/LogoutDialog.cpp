#include "account/ui/LogoutDialog.h"

#include "account/AccountOperations.h"
#include "session/AppState.h"
#include "shell/LocaleKeys.h"
#include "shell/Preferences.h"
#include "shell/TextTable.h"
#include "shell/ui/Glyphs.h"
#include "shell/ui/Guarded.h"
#include "shell/ui/Theme.h"
#include "store/VaultDatabase.h"
#include "sync/SyncEngine.h"
#include "sync/SyncStore.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace kavira {

LogoutDialog::LogoutDialog(QWidget* host) : OverlayDialog(host, false)
{
    constexpr int kCardWidth = 440;
    card()->setFixedWidth(kCardWidth);
    const ThemeColors& colors = Theme::instance().colors();

    addTitleRow(Glyphs::pixmap(Glyph::Logout, colors.error, 26), translate(LocaleKey::Logout), &m_title);

    // The text has a "{0}" that this dialog has no value for.
    m_message = new QLabel(fillPlaceholder(translate(LocaleKey::LogoutUser), QString()), card());
    m_message->setWordWrap(true);
    m_message->setTextFormat(Qt::PlainText);
    cardLayout()->addWidget(m_message);
    fitWrappedLabel(m_message);
    cardLayout()->addSpacing(8);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_logoutButton = new QPushButton(Glyphs::icon(Glyph::Logout, colors.onPrimary, 18),
                                     translate(LocaleKey::Logout), card());
    m_logoutButton->setObjectName(QStringLiteral("primaryButton"));
    // Deleting the local vault cannot be undone: the button wears the error colour.
    m_logoutButton->setStyleSheet(QStringLiteral("QPushButton#primaryButton { background: %1; color: %2; }")
                                      .arg(colors.error.name(), colors.onPrimary.name()));
    connect(m_logoutButton, &QPushButton::clicked, this, &LogoutDialog::logout);
    buttons->addWidget(m_logoutButton);
    m_cancelButton = new QPushButton(translate(LocaleKey::Cancel), card());
    connect(m_cancelButton, &QPushButton::clicked, this, &OverlayDialog::reject);
    setMainButton(m_logoutButton);
    // Logging out deletes this computer's copy of the vault: a hasty Enter cancels; Tab leads to it.
    setInitialFocus(m_cancelButton);
    buttons->addWidget(m_cancelButton);
    cardLayout()->addLayout(buttons);
}

LogoutDialog* LogoutDialog::open(QWidget* host)
{
    auto* dialog = new LogoutDialog(host);
    dialog->OverlayDialog::open();
    return dialog;
}

void LogoutDialog::logout()
{
    switch (m_stage) {
    case Stage::Asking:
        startGuarded(QStringLiteral("Logout"), sendThenLogOut());
        break;
    case Stage::Sending:
        break;
    case Stage::Warning:
        finishLogOut();
        break;
    }
}

void LogoutDialog::showMessage(const QString& text)
{
    m_message->setText(text);
    fitWrappedLabel(m_message);
}

QCoro::Task<void> LogoutDialog::sendThenLogOut()
{
    const QPointer<LogoutDialog> self(this);
    m_stage = Stage::Sending;
    m_logoutButton->setEnabled(false);
    showMessage(translate(LocaleKey::LogoutSyncing));

    std::optional<QString> failure;
    if (AppState::instance().currentUser()) {
        auto syncing = SyncEngine::instance().syncAndWait();
        failure = co_await syncing;
    } else {
        // Locked: without the master password no pass can run.
        failure = QString();
    }
    if (!self || isClosing()) {
        co_return;
    }
    if (failure) {
        // The vault of the remembered user, whether it is open or not.
        const std::optional<QString> userName = Preferences::instance().lastUserName();
        qint64 unsent = 0;
        if (userName) {
            try {
                auto counting = SyncStore::unsentChanges(VaultDatabase::databaseFilePath(*userName));
                unsent = co_await counting;
            } catch (const std::exception& error) {
                // A vault that cannot be read holds nothing a log-out could still save.
                qDebug() << "log-out: the vault cannot be read:" << error.what();
            }
        }
        if (!self || isClosing()) {
            co_return;
        }
        if (unsent > 0) {
            m_stage = Stage::Warning;
            showMessage(fillPlaceholder(translate(LocaleKey::LogoutUnsent), QString::number(unsent)));
            m_logoutButton->setEnabled(true);
            co_return;
        }
    }
    finishLogOut();
}

void LogoutDialog::finishLogOut()
{
    accept();
    // Not waited for: log-out tells the screens at once and deletes the files after.
    startGuarded(QStringLiteral("Logout"), AccountOperations::logOut());
}

} // namespace kavira
