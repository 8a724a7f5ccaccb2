#pragma once

#include <QDateTime>

namespace kavira {

// Times in the vault and on the wire are seconds since 1970-01-01 00:00 UTC as a real number with
// a microsecond fraction; in memory they are local QDateTime values of millisecond precision.

// Now: the current time in microseconds times 0.000001.
double nowSeconds();
// Stored seconds -> local time point (in the system time zone); milliseconds = seconds * 1000
// truncated toward zero.
// Throws StoreError for a value that is not a time (isTime).
QDateTime secondsToTime(double seconds);
// Whether seconds is a time secondsToTime accepts: finite and within about 285,000 years of 1970.
// Stamps from elsewhere are checked with it before they are stored, because a stored stamp that is
// no time makes every listing of its row fail.
bool isTime(double seconds);
// Local time point -> seconds (milliseconds / 1000).
double timeToSeconds(const QDateTime& time);

} // namespace kavira
