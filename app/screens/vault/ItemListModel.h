#pragma once

#include "store/VaultItem.h"

#include <QAbstractListModel>

namespace kavira {

// The entry list of the vault view state as a list model: one row per entry, reset whenever the
// state's list is replaced. The tiles are painted from the records themselves (ItemTile), so no role but
// the title is offered.
class ItemListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit ItemListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The entry of a valid row.
    const VaultItem& itemAt(int row) const;
    // The row of the entry with this id, or -1.
    int rowOf(qint64 itemId) const;

private:
    // A shared copy of the state's list (QList copies share their data), swapped inside a reset.
    QList<VaultItem> m_items;
};

} // namespace kavira
