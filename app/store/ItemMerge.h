#pragma once

#include "store/VaultItem.h"

#include <QStringList>

namespace kavira {

// An editor's save laid over the entry as it is when the save is written. The editor shows the
// entry as it was when it opened; a synchronisation may have written a newer copy since (a change
// made on another machine). Writing the whole form would put the old values back over that change
// without a word. So each field the user changed takes the user's value, and every other field keeps
// the value the row holds now. Where both changed the same field, the user's save is the newer
// change and wins, as the newer stamp wins everywhere else; the field is named in overridden.
class ItemMerge
{
public:
    struct Result
    {
        VaultItem item;
        // Row columns whose newer value from elsewhere was replaced by the user's.
        QStringList overridden;
        // The row changed after the editor read it.
        bool rowChanged = false;
    };

    // base: the entry as the editor read it; mine: base with the user's changes; current: the row
    // now. Folder, the seven texts, colour and icon are merged; the order comes with the folder (the
    // user's move puts the entry last in the new folder); id, GUID, status and attachments are
    // current's (the caller decides the attachments).
    static Result merge(const VaultItem& base, const VaultItem& mine, const VaultItem& current);
};

} // namespace kavira
