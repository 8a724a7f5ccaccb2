/*
 * Combines a line edit, its two inner actions and an error label into one input. The clear button
 * follows the text through textChanged, while the error line changes only through setError(), so
 * the two are independent.
 */
#include "screens/vault/FolderNameField.h"

#include "shell/LocaleKeys.h"
#include "shell/TextTable.h"
#include "shell/ui/Glyphs.h"
#include "shell/ui/Theme.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kavira {

namespace {
// The folder glyph in front of the field is always the blue of the folder symbols.
constexpr QRgb kFolderGlyphColour = 0xFF2196F3;
} // namespace

FolderNameField::FolderNameField(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("folderNameEdit"));
    m_edit->setPlaceholderText(translate(LocaleKey::FolderName));
    m_edit->setAccessibleName(translate(LocaleKey::FolderName));
    m_edit->setMinimumHeight(38);
    // This glyph keeps one colour in all themes, so applyTheme() leaves it alone.
    m_folderAction = m_edit->addAction(Glyphs::icon(Glyph::Folder, QColor(kFolderGlyphColour), 20),
                                       QLineEdit::LeadingPosition);
    m_folderAction->setText(translate(LocaleKey::Folder));
    // Starts with an empty icon; applyTheme() fills it in, and so may run only after this action
    // exists.
    m_clearAction = m_edit->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_clearAction->setText(translate(LocaleKey::Clear));
    m_clearAction->setToolTip(translate(LocaleKey::Clear));
    connect(m_clearAction, &QAction::triggered, m_edit, &QLineEdit::clear);
    // Offered only while there is something to clear.
    m_clearAction->setVisible(false);
    connect(m_edit, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_clearAction->setVisible(!text.isEmpty()); });
    layout->addWidget(m_edit);

    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("fieldError"));
    // An error text containing characters such as "<" is shown literally, not read as markup.
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setWordWrap(true);
    // A hidden label takes no room in the layout, so the field stands alone until there is an
    // error.
    m_errorLabel->hide();
    layout->addWidget(m_errorLabel);

    applyTheme();
    connect(&Theme::instance(), &Theme::changed, this, &FolderNameField::applyTheme);
}

QString FolderNameField::text() const
{
    return m_edit->text();
}

// Raises textChanged like typing does, so the clear button appears or goes with the new text. An
// error already shown stays.
void FolderNameField::setText(const QString& text)
{
    m_edit->setText(text);
}

void FolderNameField::setError(const QString& error)
{
    m_errorLabel->setText(error);
    m_errorLabel->setVisible(!error.isEmpty());
}

// The label is the only place the error is kept; an empty string means there is none.
QString FolderNameField::error() const
{
    return m_errorLabel->text();
}

void FolderNameField::applyTheme()
{
    m_clearAction->setIcon(Glyphs::icon(Glyph::Clear, Theme::instance().colors().onSurfaceVariant, 20));
}

} // namespace kavira
