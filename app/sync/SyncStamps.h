#pragma once

#include "sync/FolderStamp.h"
#include "sync/ItemStamp.h"

#include <QList>
#include <QStringList>

namespace kavira {

// The folder and entry stamps of one side (the server's directory or the local vault), in the order
// that side gave them.
struct SyncStamps
{
    QList<FolderStamp> folders;
    QList<ItemStamp> items;
    // One message per record left out because its GUID is not a UUID (for the file log).
    QStringList rejected;
};

} // namespace kavira
