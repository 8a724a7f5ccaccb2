#include "store/VaultTime.h"

#include "store/StoreError.h"

#include <chrono>
#include <cmath>

namespace kavira {

double nowSeconds()
{
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    return static_cast<double>(micros) * 0.000001;
}

bool isTime(double seconds)
{
    const double millis = std::trunc(seconds * 1000.0);
    // Beyond about 285,000 years either way the value is no time at all.
    return std::isfinite(millis) && std::fabs(millis) <= 9.0e15;
}

QDateTime secondsToTime(double seconds)
{
    if (!isTime(seconds)) {
        throw StoreError("stored time is not a number of seconds");
    }
    const double millis = std::trunc(seconds * 1000.0);
    // In UTC: the stored times are compared, sorted and written back, never shown, and a UTC time
    // is a plain number inside QDateTime, while one in the system zone looks up the zone's rules on
    // every conversion (a listing converts one time per row).
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(millis), Qt::UTC);
}

double timeToSeconds(const QDateTime& time)
{
    return static_cast<double>(time.toMSecsSinceEpoch()) / 1000.0;
}

} // namespace kavira
