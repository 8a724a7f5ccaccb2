/*
 * Wraps a line edit with an optional clear action and an error label below it. validate() passes
 * the current text to the check and writes the answer into the label; that label's text is the
 * only record of the error, and error() and hasError() read it back. The clear action exists only
 * for clearable fields, so code that touches it either tests for null or is connected only when it
 * was made.
 */
#include "account/ui/FormField.h"

#include "shell/LocaleKeys.h"
#include "shell/TextTable.h"
#include "shell/ui/Glyphs.h"
#include "shell/ui/Theme.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kavira {

FormField::FormField(const QString& placeholder, bool masked, bool clearable, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    m_edit = new QLineEdit(this);
    m_edit->setPlaceholderText(placeholder);
    // The placeholder is the field's only label: screen readers say it too.
    m_edit->setAccessibleName(placeholder);
    m_edit->setMinimumHeight(40);
    if (masked) {
        m_edit->setEchoMode(QLineEdit::Password);
    }
    // Enter is only passed on as submitted(); the field does not validate itself, that is left to
    // its owner.
    connect(m_edit, &QLineEdit::returnPressed, this, &FormField::submitted);
    column->addWidget(m_edit);

    if (clearable) {
        // Our own action rather than QLineEdit's built-in one: its symbol follows the theme.
        m_clearAction = m_edit->addAction(QIcon(), QLineEdit::TrailingPosition);
        m_clearAction->setObjectName(QStringLiteral("clearAction"));
        m_clearAction->setText(translate(LocaleKey::Clear));
        m_clearAction->setToolTip(translate(LocaleKey::Clear));
        connect(m_clearAction, &QAction::triggered, this, [this] {
            m_edit->clear();
            // Clicking the action returns the focus to the edit, so typing can go on at once.
            m_edit->setFocus();
        });
        connect(m_edit, &QLineEdit::textChanged, this, &FormField::updateClearButton);
        // textChanged has not fired yet, so the starting state is set by hand: an empty field
        // begins without the button.
        updateClearButton();
    }

    m_errorLabel = new QLabel(this);
    m_errorLabel->setObjectName(QStringLiteral("fieldError"));
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setContentsMargins(10, 0, 10, 0);
    // A hidden label takes no room in the column, so a field without an error is only as tall as
    // its edit.
    m_errorLabel->hide();
    column->addWidget(m_errorLabel);

    // Gives the clear action its first icon, as it was added with an empty one. It has to run
    // after the action is made.
    applyTheme();
    connect(&Theme::instance(), &Theme::changed, this, &FormField::applyTheme);
}

bool FormField::validate()
{
    // A field without a check passes; calling an empty std::function would throw.
    const QString problem = m_check ? m_check(text()) : QString();
    m_errorLabel->setText(problem);
    m_errorLabel->setVisible(!problem.isEmpty());
    return problem.isEmpty();
}

void FormField::clearError()
{
    m_errorLabel->clear();
    m_errorLabel->hide();
}

QString FormField::error() const
{
    return m_errorLabel->text();
}

bool FormField::hasError() const
{
    // Asks for the text, not the visibility: a label inside a hidden parent counts as not visible
    // even when it holds an error.
    return !m_errorLabel->text().isEmpty();
}

QString FormField::text() const
{
    return m_edit->text();
}

void FormField::setText(const QString& text)
{
    m_edit->setText(text);
}

void FormField::clear()
{
    m_edit->clear();
}

// Reached only for clearable fields, so the action is not tested for null here.
void FormField::updateClearButton()
{
    // Shown only while there is something to clear.
    m_clearAction->setVisible(!m_edit->text().isEmpty());
}

void FormField::applyTheme()
{
    if (m_clearAction) {
        m_clearAction->setIcon(Glyphs::icon(Glyph::Clear, Theme::instance().colors().onSurfaceVariant, 18));
    }
}

} // namespace kavira
