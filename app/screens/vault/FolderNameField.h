#pragma once

#include <QString>
#include <QWidget>

class QAction;
class QLabel;
class QLineEdit;

namespace kavira {

// The folder-name input of the folder dialogs: a text field with the folder glyph in front, a
// clear button at its end and an error line under it. The error is set by the dialog and stays
// until the dialog changes it: typing does not clear it.
class FolderNameField : public QWidget
{
    Q_OBJECT

public:
    explicit FolderNameField(QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);

    // Empty text hides the error line.
    void setError(const QString& error);
    QString error() const;

    QLineEdit* lineEdit() const { return m_edit; }
    QAction* clearAction() const { return m_clearAction; }
    QLabel* errorLabel() const { return m_errorLabel; }

private:
    void applyTheme();

    QLineEdit* m_edit = nullptr;
    QAction* m_folderAction = nullptr;
    QAction* m_clearAction = nullptr;
    QLabel* m_errorLabel = nullptr;
};

} // namespace kavira
