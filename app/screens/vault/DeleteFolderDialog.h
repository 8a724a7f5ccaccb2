#pragma once

#include "shell/ui/DialogFrame.h"
#include "store/Folder.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

#include <optional>

namespace kavira {

// Asks before deleting a folder. Its entries are kept: they move to no folder (the trashed ones
// stay in the trash). The folder is read when the dialog opens; until then the content is empty.
class DeleteFolderDialog : public DialogFrame
{
    Q_OBJECT

public:
    // Opens the dialog over host's window for the folder and returns at once.
    static DeleteFolderDialog* open(QWidget* host, qint64 folderId);

    const std::optional<Folder>& folder() const { return m_folder; }
    QWidget* content() const { return m_content; }

protected:
    void confirm() override;

private:
    DeleteFolderDialog(QWidget* host, qint64 folderId);

    static QCoro::Task<void> load(QPointer<DeleteFolderDialog> self, qint64 folderId);
    void showFolder(std::optional<Folder> folder);

    qint64 m_folderId;
    std::optional<Folder> m_folder;
    QWidget* m_content = nullptr;
};

} // namespace kavira
