#include "store/VaultTime.h"

#include "store/StoreError.h"

#include <QTimeZone>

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
    // The system zone's rules, loaded once per thread: ten times faster than Qt::LocalTime, which
    // asks the C library (and stats /etc/localtime) on every conversion, and the listing converts
    // one time per row. The wall-clock value shown is the same local time.
    thread_local const QTimeZone zone = QTimeZone::systemTimeZone();
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(millis), zone);
}

double timeToSeconds(const QDateTime& time)
{
    return static_cast<double>(time.toMSecsSinceEpoch()) / 1000.0;
}

} // namespace kavira
