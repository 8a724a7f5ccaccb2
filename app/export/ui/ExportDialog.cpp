/*
 * Tells the user where the export was written and offers to copy that path. The constructor builds
 * the card from top to bottom, then applyTheme supplies colours and icons, and does so again at
 * each theme change. m_path keeps the full path for the clipboard, tooltip and accessible name,
 * while the label shows a version that fitToLines has broken into lines and, if need be,
 * shortened.
 */
#include "export/ui/ExportDialog.h"

#include "shell/LocaleKeys.h"
#include "shell/TextTable.h"
#include "shell/ui/Feedback.h"
#include "shell/ui/Glyphs.h"
#include "shell/ui/Theme.h"

#include <QClipboard>
#include <QDir>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace kavira {

namespace {
// Used both for the button's size and for the width left to the path, so the two stay in step.
constexpr int kCopyButtonSide = 32;
} // namespace

ExportDialog* ExportDialog::open(QWidget* host, const QString& path)
{
    auto* dialog = new ExportDialog(host, path);
    // The static open() above hides the base class's method of the same name, so the base has to
    // be named.
    dialog->OverlayDialog::open();
    return dialog;
}

// The path is converted to the platform's separators once, here, so the label, the tooltip and the
// clipboard agree.
ExportDialog::ExportDialog(QWidget* host, const QString& path)
    : OverlayDialog(host, true), m_path(QDir::toNativeSeparators(path))
{
    card()->setFixedWidth(kCardWidth);

    addTitleRow(Glyphs::pixmap(Glyph::Description, Theme::instance().colors().primary, 28),
                translate(LocaleKey::ExportItems), &m_title);
    fitWrappedLabel(m_title);

    auto* info = new QLabel(translate(LocaleKey::ExportItemsInfo), card());
    info->setObjectName(QStringLiteral("exportInfo"));
    info->setTextFormat(Qt::PlainText);
    info->setWordWrap(true);
    fitWrappedLabel(info);
    cardLayout()->addWidget(info);

    auto* pathRow = new QHBoxLayout;
    pathRow->setSpacing(6);
    m_pathLabel = new QLabel(card());
    m_pathLabel->setObjectName(QStringLiteral("exportPath"));
    // Plain text, so a folder name that looks like markup is shown as it is written.
    m_pathLabel->setTextFormat(Qt::PlainText);
    m_pathLabel->setToolTip(m_path);
    m_pathLabel->setAccessibleName(m_path);
    m_pathLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    const QMargins margins = cardLayout()->contentsMargins();
    // What the card leaves for the label once its side margins, the copy button and the gap are
    // taken off: the button and gap alone cost 32 + 6 = 38 pixels. The row's spacing must be set
    // before this.
    const int pathWidth =
        kCardWidth - margins.left() - margins.right() - kCopyButtonSide - pathRow->spacing();
    m_pathLabel->setFixedWidth(pathWidth);
    // A style sheet's font reaches the label only when it is polished. Without this, font() below
    // could give another font, and the lines would be measured wrongly.
    m_pathLabel->ensurePolished();
    // One space before and after the path, as the text around it reads.
    m_pathLabel->setText(
        fitToLines(QLatin1Char(' ') + m_path + QLatin1Char(' '), m_pathLabel->font(), pathWidth, kPathLines));
    pathRow->addWidget(m_pathLabel, 1);
    m_copyButton = new QToolButton(card());
    m_copyButton->setObjectName(QStringLiteral("copyPath"));
    m_copyButton->setFixedSize(kCopyButtonSide, kCopyButtonSide);
    m_copyButton->setIconSize(QSize(18, 18));
    m_copyButton->setCursor(Qt::PointingHandCursor);
    m_copyButton->setToolTip(translate(LocaleKey::Copy));
    m_copyButton->setAccessibleName(translate(LocaleKey::Copy));
    connect(m_copyButton, &QToolButton::clicked, this, &ExportDialog::copyPath);
    pathRow->addWidget(m_copyButton, 0, Qt::AlignVCenter);
    cardLayout()->addLayout(pathRow);
    cardLayout()->addSpacing(4);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_closeButton = new QPushButton(translate(LocaleKey::Close), card());
    m_closeButton->setObjectName(QStringLiteral("primaryButton"));
    m_closeButton->setIconSize(QSize(18, 18));
    connect(m_closeButton, &QPushButton::clicked, this, &OverlayDialog::accept);
    buttons->addWidget(m_closeButton);
    buttons->addStretch(1);
    cardLayout()->addLayout(buttons);
    setMainButton(m_closeButton);

    // Needs the label and both buttons, so it comes after they are made.
    applyTheme();
    connect(&Theme::instance(), &Theme::changed, this, &ExportDialog::applyTheme);
}

// Lays out all lines but the last with QTextLayout and puts the remaining text on the last one,
// cut with an ellipsis if too wide. With maxLines 2, a text three widths long gives one full line
// and one cut line; a text that fits the first line gives just that line.
QString ExportDialog::fitToLines(const QString& text, const QFont& font, int width, int maxLines)
{
    QTextLayout layout(text, font);
    QTextOption option;
    // A path may have long stretches with no word boundary; these are broken at any character
    // instead of running past the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    int consumed = 0;
    layout.beginLayout();
    // Stops one line short, as a line laid out here would not be elided. With maxLines 1 the loop
    // does not run and the whole text goes to the elision below.
    while (lines.size() < maxLines - 1) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        // The width decides how much text the line takes, so it must be set before the start and
        // length are read and before the next line is created.
        line.setLineWidth(width);
        lines.append(text.mid(line.textStart(), line.textLength()));
        consumed = line.textStart() + line.textLength();
    }
    layout.endLayout();
    const QString rest = text.mid(consumed);
    if (!rest.isEmpty()) {
        // The last line takes what is left, cut at its end when it does not fit.
        lines.append(QFontMetrics(font).elidedText(rest, Qt::ElideRight, width));
    }
    return lines.join(QLatin1Char('\n'));
}

void ExportDialog::copyPath()
{
    // Copies m_path and not the label's text, which has added spaces and line breaks and may be
    // cut short.
    QGuiApplication::clipboard()->setText(m_path);
    Feedback::sink().successToast(kCopiedText);
}

void ExportDialog::applyTheme()
{
    const ThemeColors& colors = Theme::instance().colors();
    // The selector has to match the object name given in the constructor, or the colour is not
    // applied.
    m_pathLabel->setStyleSheet(QStringLiteral("QLabel#exportPath { color: %1; }").arg(colors.primary.name()));
    m_copyButton->setIcon(Glyphs::icon(Glyph::ContentCopy, colors.onSurfaceVariant, 18));
    m_closeButton->setIcon(Glyphs::icon(Glyph::Close, colors.onPrimary, 18));
}

} // namespace kavira
