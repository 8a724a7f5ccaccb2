#pragma once

#include "store/VaultItem.h"

#include <QList>

namespace kavira {

// Lets go of an entry list off the UI thread. Ten thousand entries hold some two hundred thousand
// strings; freeing them where the list is replaced would stall the UI thread between two
// keystrokes. The strings' reference counts are atomic, so copies still in use elsewhere stay valid.
class ItemListRelease
{
public:
    // Small lists are let go at once; large ones on a background thread, which waits a little for
    // other holders that are about to let go (the listing's finished future). Give only lists that
    // nothing keeps for long: a list still shown stays shown, but is then let go where it was held.
    static void later(QList<VaultItem>&& items);
    // Every list handed over so far is gone (tests, benchmarks).
    static void waitForAll();

    static constexpr qsizetype kInlineLimit = 256;
};

} // namespace kavira
