/*
 * Builds a card from the current theme and the current user, then turns its buttons into account
 * actions. The constructor makes every widget once, so the name and colours are those of the
 * moment the dialog was created. The static open() creates the dialog and shows it. The lock and
 * log-out handlers both accept the dialog first and only then start their action, so the action
 * must not depend on the dialog still being there.
 */
#include "account/ui/CurrentUserDialog.h"

#include "account/AccountOperations.h"
#include "account/ui/LogoutDialog.h"
#include "shell/LocaleKeys.h"
#include "shell/TextTable.h"
#include "shell/ui/Glyphs.h"
#include "shell/ui/Guarded.h"
#include "shell/ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace kavira {

CurrentUserDialog::CurrentUserDialog(QWidget* host) : OverlayDialog(host, true)
{
    constexpr int kCardWidth = 420;
    card()->setFixedWidth(kCardWidth);
    const ThemeColors& colors = Theme::instance().colors();

    // The title is the person symbol alone, on a round badge.
    auto* badge = new QLabel(card());
    badge->setObjectName(QStringLiteral("userBadge"));
    // A radius of 28 in the style below is half of this 56, which makes the square label a circle;
    // change the two together.
    badge->setFixedSize(56, 56);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(Glyphs::pixmap(Glyph::Person, colors.onPrimaryContainer, 32));
    badge->setStyleSheet(QStringLiteral("QLabel#userBadge { background: %1; border-radius: 28px; }")
                             .arg(colors.primaryContainer.name()));
    cardLayout()->addWidget(badge, 0, Qt::AlignHCenter);
    cardLayout()->addSpacing(4);

    // There may be no current user. The placeholder is then filled with empty text instead of
    // reading an empty optional.
    const std::optional<CurrentUser> user = AccountOperations::currentUser();
    m_message = new QLabel(
        fillPlaceholder(translate(LocaleKey::CurrentUser), user ? user->userName() : QString()), card());
    // The badge is only a picture, so screen readers get the message text in its place.
    badge->setAccessibleName(m_message->text());
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    // The user name is part of this text. As plain text, a name such as "<b>x</b>" is shown letter
    // by letter instead of being read as markup.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setStyleSheet(QStringLiteral("font-size: 15px;"));
    cardLayout()->addWidget(m_message);
    fitWrappedLabel(m_message);
    cardLayout()->addSpacing(8);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_lockButton = new QPushButton(Glyphs::icon(Glyph::Lock, colors.onPrimary, 18),
                                   translate(LocaleKey::LockUser), card());
    m_lockButton->setObjectName(QStringLiteral("primaryButton"));
    connect(m_lockButton, &QPushButton::clicked, this, &CurrentUserDialog::lock);
    setMainButton(m_lockButton);
    buttons->addWidget(m_lockButton);
    m_logoutButton = new QPushButton(Glyphs::icon(Glyph::Logout, colors.onSurface, 18),
                                     translate(LocaleKey::Logout), card());
    connect(m_logoutButton, &QPushButton::clicked, this, &CurrentUserDialog::logout);
    buttons->addWidget(m_logoutButton);
    // The stretch keeps the two actions at the start of the row and pushes the close button to its
    // far end.
    buttons->addStretch(1);
    m_closeButton = new QPushButton(translate(LocaleKey::Close), card());
    m_closeButton->setObjectName(QStringLiteral("textButton"));
    connect(m_closeButton, &QPushButton::clicked, this, &OverlayDialog::reject);
    buttons->addWidget(m_closeButton);
    cardLayout()->addLayout(buttons);
}

CurrentUserDialog* CurrentUserDialog::open(QWidget* host)
{
    auto* dialog = new CurrentUserDialog(host);
    // The static open(QWidget*) hides the inherited open(), so the base class has to be named
    // here.
    dialog->OverlayDialog::open();
    return dialog;
}

void CurrentUserDialog::lock()
{
    // Closed first, so the dialog is gone before anyone reacts to Locked.
    accept();
    // The lambda captures nothing, so it does not touch the dialog that was just accepted.
    guardedCall(QStringLiteral("Lock"), [] { AccountOperations::lockVault(); });
}

void CurrentUserDialog::logout()
{
    // Read before accept() because the log-out dialog needs the same parent. The QPointer turns
    // null if closing brings the parent down, and then no second dialog is opened.
    QPointer<QWidget> window = parentWidget();
    accept();
    if (window) {
        LogoutDialog::open(window);
    }
}

} // namespace kavira
