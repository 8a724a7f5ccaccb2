#pragma once

#include <QString>

namespace kavira {

// The modification stamp of one folder, as the server lists it or as the vault holds it.
struct FolderStamp
{
    QString guid;
    double lastUpdate = 0;

    bool operator==(const FolderStamp&) const = default;
};

} // namespace kavira
