/*
 * Serves the view state's entry list to a list view and replaces its own copy whenever the state
 * announces a new one. The handler fetches the list from the state itself. Painting code takes
 * whole records through itemAt, while data gives out only texts.
 */
#include "screens/vault/ItemListModel.h"

#include "screens/vault/ItemListRelease.h"
#include "screens/vault/VaultViewState.h"
#include "store/UnreadableFields.h"

#include <utility>

namespace kavira {

ItemListModel::ItemListModel(QObject* parent)
    : QAbstractListModel(parent), m_items(VaultViewState::instance().itemList())
{
    auto& state = VaultViewState::instance();
    connect(&state, &VaultViewState::itemListChanged, this, [this] {
        beginResetModel();
        // m_items may change only between the begin and end of the reset, when views drop their
        // old indexes. The old list stays alive in a local until views have switched, and is then
        // passed on to be freed.
        QList<VaultItem> old = std::exchange(m_items, VaultViewState::instance().itemList());
        endResetModel();
        ItemListRelease::later(std::move(old));
    });
}

int ItemListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

QVariant ItemListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const VaultItem& item = itemAt(index.row());
    if (role == Qt::DisplayRole) {
        return item.name.value_or(QString());
    }
    if (role == Qt::AccessibleTextRole) {
        // What a screen reader says for the row: the title and the login, as the tile shows them.
        const QString login = item.loginName.value_or(QString());
        // Title "Mail" with login "me" is read as "Mail, me"; without a login the comma is left
        // out.
        return login.isEmpty() ? item.name.value_or(QString())
                               : item.name.value_or(QString()) + QStringLiteral(", ") + login;
    }
    if (role == Qt::ToolTipRole && !item.unreadableColumns.isEmpty()) {
        return UnreadableFields::tooltip();
    }
    return {};
}

const VaultItem& ItemListModel::itemAt(int row) const
{
    // The row must be in range, and the reference holds only until the next reset.
    return m_items.at(row);
}

// Searches from the top and returns the first match; an entry without an id matches no number.
int ItemListModel::rowOf(qint64 itemId) const
{
    for (qsizetype row = 0; row < m_items.size(); ++row) {
        if (m_items[row].id == itemId) {
            return static_cast<int>(row);
        }
    }
    return -1;
}

} // namespace kavira
