#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace kavira {

// How a downloaded body ends: its length and its last kLastBytes bytes (all of a shorter body), for
// a caller that checks the end of a file without reading it back.
struct BodyEnd
{
    static constexpr qsizetype kLastBytes = 32;
    qint64 size = 0;
    QByteArray lastBytes{};
};

} // namespace kavira
