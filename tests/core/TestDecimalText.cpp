/*
 * Checks the text that shortestDecimal makes from a double. A fixed table pins the exact output, a
 * second set of values is parsed back to show that no precision is lost, and NaN and infinity must
 * be refused. The tests share no state.
 */
#include "shell/DecimalText.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>

using namespace kavira;

TEST(DecimalText, ShortestPlainFormWithDecimalPoint)
{
    const struct
    {
        double value;
        const char* text;
    } cases[] = {
        {1700000000.0, "1700000000.0"},
        {1700000000.123456, "1700000000.123456"},
        {0.0, "0.0"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {1.0, "1.0"},
        {1e21, "1000000000000000000000.0"}, // never "1e+21"
        {0.000001, "0.000001"},             // never "1e-06"
        {123456789012345678.0, "123456789012345680.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shortestDecimal(c.value).toStdString(), c.text) << c.value;
    }
}

TEST(DecimalText, ReadsBackAsTheSameDouble)
{
    // The extremes force the longest texts: max() has 309 digits before the point. nextafter gives
    // the direct neighbour of 1700000000.0, which a text with too few digits would merge with it.
    const double values[] = {1700000000.123456,
                             1734262000.0000011,
                             std::nextafter(1700000000.0, 2e9),
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::denorm_min(),
                             -0.3,
                             1.0 / 3.0};
    for (const double value : values) {
        const QString text = shortestDecimal(value);
        EXPECT_FALSE(text.contains(QLatin1Char('e')) || text.contains(QLatin1Char('E')))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1Char('.')));
        // strtod gives the nearest double, so exact equality, without a tolerance, shows that
        // enough digits were written.
        EXPECT_EQ(std::strtod(text.toLatin1().constData(), nullptr), value) << text.toStdString();
    }
}

TEST(DecimalText, RejectsNonFiniteNumbers)
{
    EXPECT_THROW(shortestDecimal(std::numeric_limits<double>::quiet_NaN()), std::invalid_argument);
    EXPECT_THROW(shortestDecimal(std::numeric_limits<double>::infinity()), std::invalid_argument);
}
