#include "protect/PasswordStrength.h"

#include <QByteArray>

#include <algorithm>
#include <zxcvbn.h>

namespace kavira {

double PasswordStrength::entropyBits(const QString& password)
{
    if (password.isEmpty()) {
        return 0.0;
    }
    // zxcvbn reads a C string: text after an embedded NUL is not seen (typed passwords have none).
    const QByteArray utf8 = password.toUtf8();
    return ZxcvbnMatch(utf8.constData(), nullptr, nullptr);
}

double PasswordStrength::estimate(const QString& password)
{
    return std::clamp(entropyBits(password) / kFullStrengthBits, 0.0, 1.0);
}

} // namespace kavira
