#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

namespace kavira {

// The keys of the vault screens, in one table. The main screen binds the screen-wide ones; the
// detail pane binds the three of an entry (copy login, copy password when no text is selected,
// open link) to its own controls, so they act only while an entry is shown. The README lists the
// same keys.
class VaultKeys
{
public:
    enum class Action
    {
        Search,       // focus the search box (Escape there clears it)
        NewItem,      // the new-entry editor
        NewFolder,    // the new-folder dialog
        Lock,         // lock the vault
        CopyLogin,    // detail pane: copy the login name
        CopyPassword, // detail pane: copy the password when no text is selected
        OpenLink,     // detail pane: open the entry's link
    };

    struct Key
    {
        Action action;
        QKeySequence keys;
        QString what; // for the README and tests, in English
    };

    static const QList<Key>& table();
    static QKeySequence keysOf(Action action);
};

} // namespace kavira
