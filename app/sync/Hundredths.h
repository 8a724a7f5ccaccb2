#pragma once

namespace kavira::hundredths {

// Attachment stamps are compared at hundredths of a second: the shortest decimal text of the number
// that reads back as the same number, cut after the second digit behind the "." (no rounding),
// read back as a number. Stamps that differ only from the third decimal place on are equal.

// The number cut to hundredths by that text rule. Throws std::invalid_argument for infinities and
// NaN, which have no decimal text.
double cutByText(double value);
// The same value, computed without text where the arithmetic is certain to agree (the common case
// of a stamp whose hundredths are not on the edge of a rounding step); otherwise cutByText.
double cut(double value);
// True when a cut to hundredths is greater than b cut to hundredths.
bool newer(double a, double b);

} // namespace kavira::hundredths
