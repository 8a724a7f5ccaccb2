#pragma once

#include <QString>

namespace kavira {

// How hard a password is to guess, from 0 (found in a list of common passwords, or empty) to 1,
// estimated by zxcvbn (zxcvbn-c from Debian's libzxcvbn-dev): dictionaries of common passwords,
// names and words, keyboard walks, repeats, sequences and dates, else brute force over the
// character classes used.
class PasswordStrength
{
public:
    // zxcvbn's estimate is in bits (log2 of the guesses an attacker needs). Strength is
    // bits / kFullStrengthBits, at most 1. With 64 bits as full strength, the bar's red part
    // (below 0.3) is under about 19 bits (fewer than a million guesses: common words with small
    // changes, short passwords), yellow up to 0.7 is under about 45 bits, and green from 0.7 is
    // about 2^45 guesses and more (an offline attack on a fast hash takes hours or longer).
    static constexpr double kFullStrengthBits = 64.0;

    // The estimate in bits. zxcvbn counts the UTF-8 bytes, so letters outside ASCII count more
    // than they are worth.
    static double entropyBits(const QString& password);
    // 0..1 as above; 0 for an empty password.
    static double estimate(const QString& password);
};

} // namespace kavira
