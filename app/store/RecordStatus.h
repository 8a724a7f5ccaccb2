#pragma once

#include <QtGlobal>

namespace kavira {

// Status of folder and entry rows. Deleted rows stay as markers for synchronisation.
enum class RecordStatus : int
{
    Active = 1,
    Trashed = 2, // entries only
    Deleted = 3,
};

// Ids of the two pseudo-folders listed before the real folders; no row carries -1, and entries
// without a folder carry 0.
inline constexpr qint64 TrashFolderId = -1;
inline constexpr qint64 NoFolderId = 0;

} // namespace kavira
