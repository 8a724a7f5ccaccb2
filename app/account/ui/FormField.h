#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QLineEdit;

namespace kavira {

// One single-line input of a sign-in pane with its check: the text field, an optional clear
// button at its end, and the error line under it. The error is set by validate() and stays until
// the next validate() or clearError(), so typing does not hide it.
class FormField : public QWidget
{
    Q_OBJECT

public:
    // check: the error text for a value, or an empty text when the value passes; none means the
    // field is never refused.
    using Check = std::function<QString(const QString&)>;

    FormField(const QString& placeholder, bool masked, bool clearable, QWidget* parent = nullptr);

    void setCheck(Check check) { m_check = std::move(check); }
    // Runs the check and shows its error under the field; true when the value passes.
    bool validate();
    void clearError();
    QString error() const;
    bool hasError() const;

    QString text() const;
    void setText(const QString& text);
    // Empties the field (the error line is left alone).
    void clear();

    QLineEdit* lineEdit() const { return m_edit; }
    // The clear button at the end of the field; nullptr when the field has none.
    QAction* clearAction() const { return m_clearAction; }
    QLabel* errorLabel() const { return m_errorLabel; }

Q_SIGNALS:
    // Enter was pressed in the field.
    void submitted();

private:
    void updateClearButton();
    void applyTheme();

    QLineEdit* m_edit = nullptr;
    QLabel* m_errorLabel = nullptr;
    QAction* m_clearAction = nullptr;
    Check m_check;
};

} // namespace kavira
