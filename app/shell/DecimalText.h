#pragma once

#include <QString>

namespace kavira {

// The shortest decimal text that reads back as exactly the same double, always in plain
// positional form with a decimal point ("1700000000.0", "1700000000.123456", never "1.7e9").
// Used where a real must be written as a literal (the creation script of a vault) or sent as
// text. Throws std::invalid_argument for infinities and NaN, which have no such form.
QString shortestDecimal(double value);

} // namespace kavira
