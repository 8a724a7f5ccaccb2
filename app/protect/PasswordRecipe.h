#pragma once

namespace kavira {

// What the password generator is asked for: characters of the chosen classes, or a passphrase of
// words from the word list.
struct PasswordRecipe
{
    enum class Mode
    {
        Characters,
        Passphrase
    };

    static constexpr int kMinLength = 8;
    static constexpr int kMaxLength = 128;
    static constexpr int kDefaultLength = 20;
    static constexpr int kMinWords = 4;
    static constexpr int kMaxWords = 12;
    static constexpr int kDefaultWords = 6;

    Mode mode = Mode::Characters;
    int length = kDefaultLength;
    bool upper = true;
    bool lower = true;
    bool digits = true;
    bool symbols = true;
    // Leaves out the characters that are easily mistaken for one another (0 O o, 1 l I |, quotes).
    bool avoidLookAlikes = false;
    int words = kDefaultWords;

    bool operator==(const PasswordRecipe&) const = default;
};

} // namespace kavira
