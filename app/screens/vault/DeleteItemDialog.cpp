/*
 * Shows the dialog at once with its confirm button disabled, reads the entry in a coroutine, and
 * then words the question and enables the button by what was read; confirming starts the removal
 * and closes the dialog without waiting for it.
 */
#include "screens/vault/DeleteItemDialog.h"

#include "screens/vault/ItemBadge.h"
#include "shell/LocaleKeys.h"
#include "shell/TextTable.h"
#include "shell/ui/Glyphs.h"
#include "shell/ui/Guarded.h"
#include "store/ItemRepository.h"
#include "store/RecordStatus.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavira {

DeleteItemDialog::DeleteItemDialog(QWidget* host, qint64 itemId)
    : DialogFrame(host, translate(LocaleKey::DeleteItem), {translate(LocaleKey::Confirm), Glyph::Delete},
                  {translate(LocaleKey::Cancel), Glyph::Close}),
      m_itemId(itemId)
{
    m_content = new QWidget(card());
    m_content->setObjectName(QStringLiteral("deleteItemContent"));
    contentLayout()->addWidget(m_content);
    m_content->hide();
    // Whether confirming trashes or deletes depends on the entry's status: not before it is known.
    firstButton()->setEnabled(false);
}

DeleteItemDialog* DeleteItemDialog::open(QWidget* host, qint64 itemId)
{
    auto* dialog = new DeleteItemDialog(host, itemId);
    dialog->OverlayDialog::open();
    startGuarded(QStringLiteral("DeleteItem"), load(dialog, itemId));
    return dialog;
}

QCoro::Task<void> DeleteItemDialog::load(QPointer<DeleteItemDialog> self, qint64 itemId)
{
    std::optional<VaultItem> item = co_await ItemRepository::getItem(itemId);
    // Null when the dialog was destroyed during the read.
    if (self) {
        self->showItem(std::move(item));
    }
}

void DeleteItemDialog::showItem(std::optional<VaultItem> item)
{
    m_item = std::move(item);
    // An entry that was not found leaves the question hidden and the confirm button disabled, so
    // the dialog can only be cancelled.
    if (!m_item) {
        return;
    }
    // confirm makes the same test on the same m_item, so the title the user reads matches what is
    // then done. The two must change together.
    const bool inTrash = m_item->status == static_cast<int>(RecordStatus::Trashed);
    showDeleteQuestion(
        m_content, translate(inTrash ? LocaleKey::CompletelyDeleteTitle : LocaleKey::DeleteTitle),
        new ItemBadge(m_item->color, m_item->icon, ItemBadge::Size::Small), m_item->name.value_or(QString()));
    firstButton()->setEnabled(true);
}

void DeleteItemDialog::confirm()
{
    // Without an entry the status is unknown, so nothing is started and the dialog stays open.
    if (!m_item) {
        return;
    }
    if (m_item->status == static_cast<int>(RecordStatus::Trashed)) {
        startGuarded(QStringLiteral("DeleteItem"),
                     ItemRepository::deleteItem(m_itemId, m_item->guid.value_or(QString())));
    } else {
        startGuarded(QStringLiteral("TrashItem"), ItemRepository::trashItem(m_itemId));
    }
    accept();
}

} // namespace kavira
