#pragma once

#include "protect/PasswordRecipe.h"
#include "protect/RandomSource.h"

#include <QString>
#include <QStringList>

namespace kavira {

// Makes new passwords. Characters: `length` characters drawn uniformly from the union of the chosen
// classes, drawn again whole until every chosen class occurs at least once, so every password
// that has all chosen classes is equally likely. Passphrase: `words` words of the word list,
// each drawn uniformly, joined by "-". Every draw is RandomSource::below (rejection sampling).
class PasswordGenerator
{
public:
    enum class CharacterClass
    {
        Upper,
        Lower,
        Digits,
        Symbols
    };

    // The characters of a class, without the look-alikes when asked.
    static QString alphabet(CharacterClass characterClass, bool avoidLookAlikes);
    // The characters a recipe draws from (empty in passphrase mode or without any class).
    static QString alphabetOf(const PasswordRecipe& recipe);
    // The passphrase words: the EFF large word list (7,776 words, from Debian's diceware package).
    static const QStringList& wordList();

    // Throws std::invalid_argument for a length or word count out of range, or for no class.
    static QString generate(const PasswordRecipe& recipe, RandomSource& random = RandomSource::system());
};

} // namespace kavira
