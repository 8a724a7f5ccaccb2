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

QDateTime secondsToTime(double seconds)
{
    const double millis = std::trunc(seconds * 1000.0);
    // Beyond about 285,000 years either way the value is no time at all.
    if (!std::isfinite(millis) || std::fabs(millis) > 9.0e15) {
        throw StoreError("stored time is not a number of seconds");
    }
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(millis));
}

double timeToSeconds(const QDateTime& time)
{
    return static_cast<double>(time.toMSecsSinceEpoch()) / 1000.0;
}

} // namespace kavira
