#pragma once

#include "shell/ui/DialogFrame.h"
#include "store/Folder.h"

#include <QColor>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <optional>

class QLineEdit;
class QPushButton;
class QWidget;

namespace kavira {

class FolderBadge;
class FolderNameField;

// Changes a folder's name, colour and icon character. The folder is read when the dialog opens;
// until then its content is empty. The name may stay the folder's own (or differ from another
// folder's only in case) but must not equal another folder's name.
class EditFolderDialog : public DialogFrame
{
    Q_OBJECT

public:
    // Opens the dialog over host's window for the folder and returns at once.
    static EditFolderDialog* open(QWidget* host, qint64 folderId);

    // The folder as read; none until read (or when there is no such folder).
    const std::optional<Folder>& folder() const { return m_folder; }
    QColor chosenColour() const { return m_chosenColour; }

    FolderNameField* nameField() const { return m_nameField; }
    QLineEdit* iconField() const { return m_iconField; }
    QPushButton* swatch() const { return m_swatch; }
    FolderBadge* preview() const { return m_preview; }
    QWidget* content() const { return m_content; }

protected:
    void confirm() override;

private:
    EditFolderDialog(QWidget* host, qint64 folderId);

    static QCoro::Task<void> load(QPointer<EditFolderDialog> self, qint64 folderId);
    static QCoro::Task<void> pickColour(QPointer<EditFolderDialog> self);
    void showFolder(std::optional<Folder> folder);
    void setChosenColour(const QColor& colour);
    void updatePreview();

    qint64 m_folderId;
    std::optional<Folder> m_folder;
    QColor m_chosenColour;
    bool m_colourPicked = false;
    bool m_iconFilled = false;
    bool m_nameFilled = false;

    QWidget* m_content = nullptr;
    FolderBadge* m_preview = nullptr;
    QLineEdit* m_iconField = nullptr;
    QPushButton* m_swatch = nullptr;
    FolderNameField* m_nameField = nullptr;
};

} // namespace kavira
