#pragma once

#include <QString>

namespace kavira {

// The stamps of one entry and of its three attachments; a flag greater than 0 means the attachment
// exists. A missing or NULL attachment stamp reads as 0.
struct ItemStamp
{
    QString guid;
    double image = 0;
    double audio = 0;
    double photo = 0;
    int isImage = 0;
    int isAudio = 0;
    int isPhoto = 0;
    double lastUpdate = 0;

    bool operator==(const ItemStamp&) const = default;
};

} // namespace kavira
