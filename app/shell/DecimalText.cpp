#include "shell/DecimalText.h"

#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>

namespace kavira {

QString shortestDecimal(double value)
{
    if (!std::isfinite(value)) {
        throw std::invalid_argument("a non-finite number has no decimal form");
    }
    // Shortest fixed form: at most 309 integer digits (DBL_MAX) or "0." plus 324 places (the
    // smallest subnormal), and a sign.
    std::array<char, 512> buffer{};
    const auto [end, error] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    if (error != std::errc()) {
        throw std::invalid_argument("number does not fit the decimal buffer");
    }
    QString text = QString::fromLatin1(buffer.data(), static_cast<qsizetype>(end - buffer.data()));
    if (std::string_view(buffer.data(), static_cast<size_t>(end - buffer.data())).find('.') ==
        std::string_view::npos) {
        text += QStringLiteral(".0");
    }
    return text;
}

} // namespace kavira
