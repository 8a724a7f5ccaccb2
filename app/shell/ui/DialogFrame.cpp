/*
 * Builds the common frame of a dialog on the card that OverlayDialog provides: a title row with a
 * close button, a content area that starts empty, and a centred row of two buttons. The first
 * button runs confirm(); the second and the close button both run reject(). The constructor
 * creates the parts from top to bottom and then calls applyTheme(), which sets the icons and runs
 * again on each Theme::changed. showDeleteQuestion() fills a given content widget with a question
 * and, below it, a badge beside a name.
 */
#include "shell/ui/DialogFrame.h"

#include "shell/LocaleKeys.h"
#include "shell/TextTable.h"
#include "shell/ui/Glyphs.h"
#include "shell/ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kavira {

DialogFrame::DialogFrame(QWidget* host, const QString& title, ButtonSpec first, ButtonSpec second)
    : OverlayDialog(host, true), m_firstGlyph(first.glyph), m_secondGlyph(second.glyph)
{
    // A fixed width lets wrapped texts compute their height (the card is centred at its size).
    card()->setFixedWidth(420);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    m_title = new QLabel(title, card());
    m_title->setObjectName(QStringLiteral("dialogTitle"));
    // By default QLabel guesses the format, and a title such as <b>A</b> would appear as a bold A
    // instead of as written.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
    titleRow->addWidget(m_title, 1);
    m_closeButton = new QToolButton(card());
    m_closeButton->setObjectName(QStringLiteral("dialogClose"));
    m_closeButton->setToolTip(translate(LocaleKey::Close));
    m_closeButton->setAccessibleName(translate(LocaleKey::Close));
    m_closeButton->setIconSize(QSize(16, 16));
    m_closeButton->setFixedSize(28, 28);
    // The button can be reached with Tab, but clicking it does not take the focus from another
    // widget.
    m_closeButton->setFocusPolicy(Qt::TabFocus);
    connect(m_closeButton, &QToolButton::clicked, this, &OverlayDialog::reject);
    titleRow->addWidget(m_closeButton, 0, Qt::AlignTop);
    cardLayout()->addLayout(titleRow);

    m_contentLayout = new QVBoxLayout;
    m_contentLayout->setContentsMargins(0, 4, 0, 4);
    m_contentLayout->setSpacing(0);
    cardLayout()->addLayout(m_contentLayout);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(20);
    // This stretch and the equal one after the second button share the spare width, which keeps
    // the pair centred.
    buttons->addStretch(1);
    m_firstButton = new QPushButton(first.text, card());
    m_firstButton->setObjectName(QStringLiteral("primaryButton"));
    m_firstButton->setIconSize(QSize(18, 18));
    connect(m_firstButton, &QPushButton::clicked, this, [this] { confirm(); });
    setMainButton(m_firstButton);
    buttons->addWidget(m_firstButton);
    m_secondButton = new QPushButton(second.text, card());
    m_secondButton->setIconSize(QSize(18, 18));
    connect(m_secondButton, &QPushButton::clicked, this, &OverlayDialog::reject);
    buttons->addWidget(m_secondButton);
    buttons->addStretch(1);
    cardLayout()->addSpacing(8);
    cardLayout()->addLayout(buttons);

    // Must come after the three buttons are created, because applyTheme() uses their pointers
    // without a check.
    applyTheme();
    // With the dialog as receiver, Qt drops the connection when the dialog is destroyed.
    connect(&Theme::instance(), &Theme::changed, this, &DialogFrame::applyTheme);
}

void DialogFrame::showDeleteQuestion(QWidget* content, const QString& question, QWidget* badge,
                                     const QString& name)
{
    // Installs the layout on content, which must not have one yet: a widget accepts only one
    // layout.
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* questionLabel = new QLabel(question, content);
    questionLabel->setObjectName(QStringLiteral("question"));
    questionLabel->setTextFormat(Qt::PlainText);
    questionLabel->setWordWrap(true);
    questionLabel->setStyleSheet(QStringLiteral("font-size: 16px;"));
    layout->addWidget(questionLabel);
    fitWrappedLabel(questionLabel);
    layout->addSpacing(20);

    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addStretch(1);
    // From here on content owns the badge and deletes it together with its other children.
    badge->setParent(content);
    row->addWidget(badge);
    // The row has no spacing, so the leading space is what separates the name from the badge. The
    // three trailing spaces widen the label and count when the pair is centred.
    auto* nameLabel = new QLabel(QStringLiteral(" ") + name + QStringLiteral("   "), content);
    nameLabel->setObjectName(QStringLiteral("name"));
    nameLabel->setTextFormat(Qt::PlainText);
    nameLabel->setStyleSheet(QStringLiteral("font-size: 18px;"));
    row->addWidget(nameLabel);
    row->addStretch(1);
    layout->addLayout(row);
    // A child added to a window that is already visible stays hidden until it is shown.
    content->show();
}

void DialogFrame::applyTheme()
{
    const ThemeColors& colors = Theme::instance().colors();
    m_closeButton->setIcon(Glyphs::icon(Glyph::Close, colors.onSurfaceVariant, 16));
    // The colour goes in when an icon is made, so a theme change needs new icons. A button whose
    // spec has no glyph gets an empty QIcon and shows its text alone.
    m_firstButton->setIcon(m_firstGlyph ? Glyphs::icon(m_firstGlyph, colors.onPrimary, 18) : QIcon());
    m_secondButton->setIcon(m_secondGlyph ? Glyphs::icon(m_secondGlyph, colors.onSurface, 18) : QIcon());
}

} // namespace kavira
