/*
 * Holds the key bindings in one constant table, built at the first call and shared by reference
 * afterwards. keysOf() searches it from the top, so an action listed twice would give its first
 * keys.
 */
#include "screens/vault/VaultKeys.h"

namespace kavira {

const QList<VaultKeys::Key>& VaultKeys::table()
{
    static const QList<Key> keys{
        {Action::Search, QKeySequence(Qt::CTRL | Qt::Key_F), QStringLiteral("search box")},
        {Action::NewItem, QKeySequence(Qt::CTRL | Qt::Key_N), QStringLiteral("new entry")},
        {Action::NewFolder, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), QStringLiteral("new folder")},
        {Action::Lock, QKeySequence(Qt::CTRL | Qt::Key_L), QStringLiteral("lock the vault")},
        {Action::CopyLogin, QKeySequence(Qt::CTRL | Qt::Key_B), QStringLiteral("copy the login name")},
        {Action::CopyPassword, QKeySequence(Qt::CTRL | Qt::Key_C), QStringLiteral("copy the password")},
        {Action::OpenLink, QKeySequence(Qt::CTRL | Qt::Key_U), QStringLiteral("open the link")},
    };
    return keys;
}

QKeySequence VaultKeys::keysOf(Action action)
{
    for (const Key& key : table()) {
        if (key.action == action) {
            return key.keys;
        }
    }
    // An action without a row gives an empty key sequence, so a new Action value needs a row in
    // table() to get keys.
    return {};
}

} // namespace kavira
