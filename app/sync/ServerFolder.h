#pragma once

#include <QString>

#include <optional>

namespace kavira {

// One folder record of the "data" reply, its texts exactly as the server holds them (the name
// encrypted).
struct ServerFolder
{
    QString guid;
    std::optional<QString> name;
    std::optional<qint64> order;
    std::optional<QString> color;
    std::optional<QString> icon;
    qint64 status = 1;
    double lastUpdate = 0;
};

} // namespace kavira
