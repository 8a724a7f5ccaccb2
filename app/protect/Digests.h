#pragma once

#include <QString>

namespace kavira {

// Lower-case hexadecimal MD5 of the UTF-8 bytes of text (names of user files, request signature).
QString md5Hex(const QString& text);
// Lower-case hexadecimal SHA-256 of the UTF-8 bytes of text (master-password digest).
QString sha256Hex(const QString& text);

} // namespace kavira
