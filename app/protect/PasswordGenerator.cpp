#include "protect/PasswordGenerator.h"

#include <stdexcept>

namespace kavira {

namespace {

const char* const kWords[] = {
#include "PassphraseWords.inc"
};

// Mistaken for one another in many fonts: zero and the letter O, one, l, I and the bar, and the
// quotes and the backtick.
const QString kLookAlikes = QStringLiteral("0Oo1lI|'\"`");

QString without(const QString& characters, bool avoidLookAlikes)
{
    if (!avoidLookAlikes) {
        return characters;
    }
    QString kept;
    for (const QChar c : characters) {
        if (!kLookAlikes.contains(c)) {
            kept += c;
        }
    }
    return kept;
}

struct ChosenClass
{
    bool chosen;
    PasswordGenerator::CharacterClass characterClass;
};

QList<PasswordGenerator::CharacterClass> chosenClasses(const PasswordRecipe& recipe)
{
    using C = PasswordGenerator::CharacterClass;
    QList<C> classes;
    for (const ChosenClass& entry :
         {ChosenClass{recipe.upper, C::Upper}, ChosenClass{recipe.lower, C::Lower},
          ChosenClass{recipe.digits, C::Digits}, ChosenClass{recipe.symbols, C::Symbols}}) {
        if (entry.chosen) {
            classes.append(entry.characterClass);
        }
    }
    return classes;
}

} // namespace

QString PasswordGenerator::alphabet(CharacterClass characterClass, bool avoidLookAlikes)
{
    switch (characterClass) {
    case CharacterClass::Upper:
        return without(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), avoidLookAlikes);
    case CharacterClass::Lower:
        return without(QStringLiteral("abcdefghijklmnopqrstuvwxyz"), avoidLookAlikes);
    case CharacterClass::Digits:
        return without(QStringLiteral("0123456789"), avoidLookAlikes);
    case CharacterClass::Symbols:
        // Printable ASCII only: every keyboard layout and every site's form can take them.
        return without(QStringLiteral("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"), avoidLookAlikes);
    }
    return {};
}

QString PasswordGenerator::alphabetOf(const PasswordRecipe& recipe)
{
    if (recipe.mode != PasswordRecipe::Mode::Characters) {
        return {};
    }
    QString all;
    for (const CharacterClass c : chosenClasses(recipe)) {
        all += alphabet(c, recipe.avoidLookAlikes);
    }
    return all;
}

const QStringList& PasswordGenerator::wordList()
{
    static const QStringList words = [] {
        QStringList list;
        list.reserve(static_cast<qsizetype>(std::size(kWords)));
        for (const char* word : kWords) {
            list.append(QString::fromLatin1(word));
        }
        return list;
    }();
    return words;
}

QString PasswordGenerator::generate(const PasswordRecipe& recipe, RandomSource& random)
{
    if (recipe.mode == PasswordRecipe::Mode::Passphrase) {
        if (recipe.words < PasswordRecipe::kMinWords || recipe.words > PasswordRecipe::kMaxWords) {
            throw std::invalid_argument("the word count is out of range");
        }
        const QStringList& words = wordList();
        QStringList chosen;
        for (int i = 0; i < recipe.words; ++i) {
            chosen.append(words.at(random.below(static_cast<quint32>(words.size()))));
        }
        return chosen.join(QLatin1Char('-'));
    }
    if (recipe.length < PasswordRecipe::kMinLength || recipe.length > PasswordRecipe::kMaxLength) {
        throw std::invalid_argument("the length is out of range");
    }
    const QList<CharacterClass> classes = chosenClasses(recipe);
    if (classes.isEmpty()) {
        throw std::invalid_argument("no character class is chosen");
    }
    QList<QString> classAlphabets;
    for (const CharacterClass c : classes) {
        classAlphabets.append(alphabet(c, recipe.avoidLookAlikes));
    }
    const QString all = alphabetOf(recipe);
    const auto size = static_cast<quint32>(all.size());
    // Drawn again whole, not patched: putting one character of each class at a random place would
    // make the small classes (digits) more frequent than their share of the alphabet. With at
    // least 8 characters and at most 4 classes, a draw lacks a class rarely enough that a few
    // rounds suffice.
    for (;;) {
        QString password(recipe.length, Qt::Uninitialized);
        for (int i = 0; i < recipe.length; ++i) {
            password[i] = all.at(random.below(size));
        }
        bool complete = true;
        for (const QString& classAlphabet : classAlphabets) {
            bool found = false;
            for (const QChar c : password) {
                if (classAlphabet.contains(c)) {
                    found = true;
                    break;
                }
            }
            complete = complete && found;
        }
        if (complete) {
            return password;
        }
    }
}

} // namespace kavira
