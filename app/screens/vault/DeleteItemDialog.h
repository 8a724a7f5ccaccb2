#pragma once

#include "shell/ui/DialogFrame.h"
#include "store/VaultItem.h"

#include <QPointer>
#include <qcoro/qcorotask.h>

#include <optional>

namespace kavira {

// Asks before removing an entry: an active entry goes to the trash; an entry already in the trash
// is deleted for good, with its attachment files. The entry is read when the dialog opens; until
// then the content is empty and confirming is not offered.
class DeleteItemDialog : public DialogFrame
{
    Q_OBJECT

public:
    // Opens the dialog over host's window for the entry and returns at once.
    static DeleteItemDialog* open(QWidget* host, qint64 itemId);

    const std::optional<VaultItem>& item() const { return m_item; }
    QWidget* content() const { return m_content; }

protected:
    void confirm() override;

private:
    DeleteItemDialog(QWidget* host, qint64 itemId);

    static QCoro::Task<void> load(QPointer<DeleteItemDialog> self, qint64 itemId);
    void showItem(std::optional<VaultItem> item);

    qint64 m_itemId;
    std::optional<VaultItem> m_item;
    QWidget* m_content = nullptr;
};

} // namespace kavira
