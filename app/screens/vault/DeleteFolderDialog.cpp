/*
 * Shows the dialog at once, reads the folder in a coroutine and fills in the question when the
 * folder arrives; confirming starts the deletion and closes the dialog without waiting for the
 * result.
 */
#include "screens/vault/DeleteFolderDialog.h"

#include "screens/vault/FolderBadge.h"
#include "shell/LocaleKeys.h"
#include "shell/TextTable.h"
#include "shell/ui/Glyphs.h"
#include "shell/ui/Guarded.h"
#include "store/FolderRepository.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kavira {

DeleteFolderDialog::DeleteFolderDialog(QWidget* host, qint64 folderId)
    : DialogFrame(host, translate(LocaleKey::DeleteFolder), {translate(LocaleKey::Confirm), Glyph::Delete},
                  {translate(LocaleKey::Cancel), Glyph::Close}),
      m_folderId(folderId)
{
    m_content = new QWidget(card());
    m_content->setObjectName(QStringLiteral("deleteFolderContent"));
    contentLayout()->addWidget(m_content);
    m_content->hide();
}

DeleteFolderDialog* DeleteFolderDialog::open(QWidget* host, qint64 folderId)
{
    auto* dialog = new DeleteFolderDialog(host, folderId);
    // The static open of this class hides the inherited one, so the base class has to be named.
    dialog->OverlayDialog::open();
    startGuarded(QStringLiteral("DeleteFolder"), load(dialog, folderId));
    return dialog;
}

QCoro::Task<void> DeleteFolderDialog::load(QPointer<DeleteFolderDialog> self, qint64 folderId)
{
    std::optional<Folder> folder = co_await FolderRepository::getFolder(folderId);
    // The dialog may have been closed and destroyed during the read; the QPointer is then null and
    // the result is dropped.
    if (self) {
        self->showFolder(std::move(folder));
    }
}

void DeleteFolderDialog::showFolder(std::optional<Folder> folder)
{
    m_folder = std::move(folder);
    // When no folder was found, the content widget stays hidden and no question appears.
    if (!m_folder) {
        return;
    }
    showDeleteQuestion(
        m_content, translate(LocaleKey::DeleteFolderTitle),
        new FolderBadge(m_folder->id, m_folder->color, m_folder->icon, FolderBadge::Size::Small),
        m_folder->name.value_or(QString()));
}

void DeleteFolderDialog::confirm()
{
    startGuarded(QStringLiteral("DeleteFolder"), FolderRepository::deleteFolder(m_folderId));
    accept();
}

} // namespace kavira
