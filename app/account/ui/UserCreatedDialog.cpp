/*
 * Builds the small overlay card that confirms a new account. The constructor lays out the title
 * row, the message with the address and one main button, and open() puts the finished dialog over
 * the host. Both ways out run through OverlayDialog: the title's close button rejects, the main
 * button accepts.
 */
#include "account/ui/UserCreatedDialog.h"

#include "shell/LocaleKeys.h"
#include "shell/TextTable.h"
#include "shell/ui/Glyphs.h"
#include "shell/ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace kavira {

UserCreatedDialog::UserCreatedDialog(QWidget* host, const QString& email) : OverlayDialog(host, true)
{
    constexpr int kCardWidth = 440;
    card()->setFixedWidth(kCardWidth);
    const ThemeColors& colors = Theme::instance().colors();

    // Besides adding the icon and the text, the call fills m_title, which titleLabel() hands out.
    QHBoxLayout* titleRow = addTitleRow(Glyphs::pixmap(Glyph::Person, colors.primary, 26),
                                        translate(LocaleKey::UserCreatedTitle), &m_title);
    m_titleCloseButton = new QToolButton(card());
    m_titleCloseButton->setIcon(Glyphs::icon(Glyph::Close, colors.onSurfaceVariant, 20));
    m_titleCloseButton->setIconSize(QSize(20, 20));
    m_titleCloseButton->setToolTip(translate(LocaleKey::Close));
    // The button shows only an icon, so the accessible name gives screen readers something to
    // announce.
    m_titleCloseButton->setAccessibleName(translate(LocaleKey::Close));
    m_titleCloseButton->setCursor(Qt::PointingHandCursor);
    connect(m_titleCloseButton, &QToolButton::clicked, this, &OverlayDialog::reject);
    titleRow->addWidget(m_titleCloseButton, 0, Qt::AlignTop);

    m_message = new QLabel(fillPlaceholder(translate(LocaleKey::UserCreatedInfo), email), card());
    m_message->setWordWrap(true);
    // Plain text keeps characters such as < or & in the address from being read as markup.
    m_message->setTextFormat(Qt::PlainText);
    cardLayout()->addWidget(m_message);
    fitWrappedLabel(m_message);
    cardLayout()->addSpacing(8);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_closeButton = new QPushButton(translate(LocaleKey::Close), card());
    m_closeButton->setObjectName(QStringLiteral("primaryButton"));
    connect(m_closeButton, &QPushButton::clicked, this, &OverlayDialog::accept);
    setMainButton(m_closeButton);
    buttons->addWidget(m_closeButton);
    cardLayout()->addLayout(buttons);
}

UserCreatedDialog* UserCreatedDialog::open(QWidget* host, const QString& email)
{
    auto* dialog = new UserCreatedDialog(host, email);
    // The static open() hides the base method of the same name, so the call has to name
    // OverlayDialog.
    dialog->OverlayDialog::open();
    return dialog;
}

} // namespace kavira
