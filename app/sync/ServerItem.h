#pragma once

#include <QString>

#include <optional>

namespace kavira {

// One entry record of the "data" reply, its texts exactly as the server holds them (the seven
// secret texts encrypted). A missing or null attachment stamp is 0.
struct ServerItem
{
    QString guid;
    // The folder's GUID; nothing when the record names none, or names it with a text that is not a
    // UUID (the entry then lands in no folder).
    std::optional<QString> classGuid;
    std::optional<QString> name;
    std::optional<qint64> order;
    std::optional<QString> color;
    std::optional<QString> icon;
    std::optional<QString> loginName;
    std::optional<QString> password;
    std::optional<QString> url;
    std::optional<QString> other1;
    std::optional<QString> other2;
    std::optional<QString> other3;
    double image = 0;
    double audio = 0;
    double photo = 0;
    int isImage = 0;
    int isAudio = 0;
    int isPhoto = 0;
    qint64 status = 1;
    double lastUpdate = 0;
};

} // namespace kavira
