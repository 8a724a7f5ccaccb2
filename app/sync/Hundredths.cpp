#include "sync/Hundredths.h"

#include "shell/DecimalText.h"

#include <QString>

#include <cmath>
#include <stdexcept>

namespace kavira::hundredths {

double cutByText(double value)
{
    QString text = shortestDecimal(value) + QStringLiteral("00");
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    text.truncate(point + 3);
    bool ok = false;
    const double cut = text.toDouble(&ok);
    if (!ok) {
        throw std::invalid_argument("stamp text does not read back as a number");
    }
    return cut;
}

double cut(double value)
{
    // For 0 <= value < 2^53 / 100 the scaled value q = value * 100 is within a few units in the last
    // place of the decimal text times 100. When q's fraction stays clear of 0 and 1 by far more than
    // that, floor(q) is exactly the text's digits before the cut, and floor(q) / 100 (an exactly
    // rounded division of an exact integer) is the number that the cut text reads back as.
    if (value >= 0 && value < 9.0e13) {
        const double scaled = value * 100.0;
        const double whole = std::floor(scaled);
        const double fraction = scaled - whole;
        const double margin = scaled * 1e-14 + 1e-9;
        if (fraction > margin && fraction < 1.0 - margin) {
            return whole / 100.0;
        }
    }
    return cutByText(value);
}

bool newer(double a, double b)
{
    return cut(a) > cut(b);
}

} // namespace kavira::hundredths
