#include "protect/PasswordGenerator.h"

#include <QHash>
#include <QSet>

#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <openssl/rand.h>
#include <stdexcept>

using namespace kavira;

namespace {

using Class = PasswordGenerator::CharacterClass;

// Hands out the bytes it was given, in order; fails the test when asked for more.
class ScriptedRandom final : public RandomSource
{
public:
    explicit ScriptedRandom(std::initializer_list<quint32> draws)
    {
        for (const quint32 draw : draws) {
            for (int shift = 24; shift >= 0; shift -= 8) {
                m_bytes.push_back(static_cast<unsigned char>(draw >> shift));
            }
        }
    }
    void fill(unsigned char* bytes, std::size_t count) override
    {
        if (m_bytes.size() < count) {
            throw std::logic_error("the script has no more draws");
        }
        for (std::size_t i = 0; i < count; ++i) {
            bytes[i] = m_bytes.front();
            m_bytes.pop_front();
        }
    }
    std::size_t left() const { return m_bytes.size(); }

private:
    std::deque<unsigned char> m_bytes;
};

struct BelowCase
{
    const char* name;
    quint32 bound;
    std::initializer_list<quint32> draws;
    quint32 expected;
};

// Limits computed outside the code: 2^32 mod 3 = 1, so 0xFFFFFFFF is the one rejected draw;
// 2^32 mod 7776 = 2560, so draws from 4294964736 on are rejected; 256 divides 2^32: none is.
const BelowCase kBelowCases[] = {
    {"the incomplete last round is drawn again", 3, {0xFFFFFFFFu, 5}, 2},
    {"the largest kept draw", 3, {0xFFFFFFFEu}, 0xFFFFFFFEu % 3},
    {"word list: at the limit drawn again", 7776, {4294964736u, 4294964735u}, 4294964735u % 7776},
    {"word list: several rejections in a row", 7776, {0xFFFFFFFFu, 4294965000u, 7777}, 1},
    {"a power of two rejects nothing", 256, {0xFFFFFFFFu}, 255},
    {"bound one", 1, {0xFFFFFFFFu}, 0},
};

TEST(RandomSource, BelowRejectsTheIncompleteLastRound)
{
    for (const BelowCase& c : kBelowCases) {
        SCOPED_TRACE(c.name);
        ScriptedRandom random(c.draws);
        EXPECT_EQ(random.below(c.bound), c.expected);
        EXPECT_EQ(random.left(), 0u) << "every scripted draw is used, none more";
    }
    ScriptedRandom random({});
    EXPECT_THROW(random.below(0), std::invalid_argument);
}

struct RecipeCase
{
    const char* name;
    bool upper, lower, digits, symbols, avoid;
    int length;
};

const RecipeCase kRecipes[] = {
    {"defaults", true, true, true, true, false, 20},
    {"shortest, all classes, no look-alikes", true, true, true, true, true, 8},
    {"longest", true, true, true, true, false, 128},
    {"digits only (a PIN)", false, false, true, false, false, 8},
    {"digits only without look-alikes", false, false, true, false, true, 12},
    {"letters only", true, true, false, false, false, 16},
    {"symbols and lower, no look-alikes", false, true, false, true, true, 30},
};

TEST(PasswordGenerator, LengthsClassesAndLookAlikes)
{
    const QString lookAlikes = QStringLiteral("0Oo1lI|'\"`");
    for (const RecipeCase& c : kRecipes) {
        SCOPED_TRACE(c.name);
        PasswordRecipe recipe;
        recipe.upper = c.upper;
        recipe.lower = c.lower;
        recipe.digits = c.digits;
        recipe.symbols = c.symbols;
        recipe.avoidLookAlikes = c.avoid;
        recipe.length = c.length;
        const struct
        {
            bool chosen;
            QString members;
        } classes[] = {{c.upper, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ")},
                       {c.lower, QStringLiteral("abcdefghijklmnopqrstuvwxyz")},
                       {c.digits, QStringLiteral("0123456789")},
                       {c.symbols, QStringLiteral("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~")}};
        for (int round = 0; round < 300; ++round) {
            const QString password = PasswordGenerator::generate(recipe);
            ASSERT_EQ(password.size(), c.length);
            for (const auto& cls : classes) {
                bool present = false;
                for (const QChar ch : password) {
                    present = present || cls.members.contains(ch);
                }
                ASSERT_EQ(present, cls.chosen)
                    << password.toStdString() << " vs class " << cls.members.toStdString();
            }
            for (const QChar ch : password) {
                ASSERT_TRUE(ch.unicode() > 0x20 && ch.unicode() < 0x7F) << password.toStdString();
                if (c.avoid) {
                    ASSERT_FALSE(lookAlikes.contains(ch)) << password.toStdString();
                }
            }
        }
    }
}

TEST(PasswordGenerator, RecipesOutOfRangeAreRefused)
{
    const std::function<void(PasswordRecipe&)> faults[] = {
        [](PasswordRecipe& r) { r.length = 7; },
        [](PasswordRecipe& r) { r.length = 129; },
        [](PasswordRecipe& r) { r.upper = r.lower = r.digits = r.symbols = false; },
        [](PasswordRecipe& r) {
            r.mode = PasswordRecipe::Mode::Passphrase;
            r.words = 3;
        },
        [](PasswordRecipe& r) {
            r.mode = PasswordRecipe::Mode::Passphrase;
            r.words = 13;
        },
    };
    for (const auto& fault : faults) {
        PasswordRecipe recipe;
        fault(recipe);
        EXPECT_THROW(PasswordGenerator::generate(recipe), std::invalid_argument);
    }
}

// The words of a passphrase. Four words of the list hold a "-" of their own ("t-shirt"); a pair
// of parts that makes one of them is read as that word.
QStringList wordsOf(const QString& phrase)
{
    static const QSet<QString> known(PasswordGenerator::wordList().begin(),
                                     PasswordGenerator::wordList().end());
    const QStringList parts = phrase.split(QLatin1Char('-'));
    QStringList words;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i + 1 < parts.size() && known.contains(parts.at(i) + QLatin1Char('-') + parts.at(i + 1))) {
            words.append(parts.at(i) + QLatin1Char('-') + parts.at(i + 1));
            ++i;
        } else {
            words.append(parts.at(i));
        }
    }
    return words;
}

TEST(PasswordGenerator, PassphrasesAreWordsOfTheList)
{
    const QStringList& words = PasswordGenerator::wordList();
    // The EFF large list: its first, its last and its hyphenated words as published.
    ASSERT_EQ(words.size(), 7776);
    EXPECT_EQ(words.first(), QStringLiteral("abacus"));
    EXPECT_EQ(words.last(), QStringLiteral("zoom"));
    EXPECT_EQ(words.at(1000), QStringLiteral("cherub"));
    PasswordRecipe recipe;
    recipe.mode = PasswordRecipe::Mode::Passphrase;
    recipe.words = 4;
    // Each word is the draw's place in the list; the rejected draw (at 2^32 - 2560) takes none.
    ScriptedRandom scripted(
        {0, 7775, 4294964736u, 1000, static_cast<quint32>(words.indexOf(QStringLiteral("t-shirt")))});
    EXPECT_EQ(PasswordGenerator::generate(recipe, scripted), QStringLiteral("abacus-zoom-cherub-t-shirt"));

    const QSet<QString> known(words.begin(), words.end());
    for (const int count :
         {PasswordRecipe::kMinWords, PasswordRecipe::kDefaultWords, PasswordRecipe::kMaxWords}) {
        recipe.words = count;
        const QString phrase = PasswordGenerator::generate(recipe);
        const QStringList drawn = wordsOf(phrase);
        EXPECT_EQ(drawn.size(), count) << phrase.toStdString();
        for (const QString& word : drawn) {
            EXPECT_TRUE(known.contains(word)) << phrase.toStdString();
        }
    }
}

// Pearson's chi-square of the counts against equal shares of `bins`.
double chiSquare(const QHash<QString, int>& counts, qsizetype bins, qint64 total)
{
    const double expected = static_cast<double>(total) / static_cast<double>(bins);
    double sum = 0;
    for (const int count : counts) {
        sum += (count - expected) * (count - expected) / expected;
    }
    // Bins never drawn count too.
    sum += static_cast<double>(bins - counts.size()) * expected;
    return sum;
}

struct DistributionCase
{
    const char* name;
    bool avoid;
    // Draws the characters of one password of 128 from the alphabet.
    std::function<QString(const QString& alphabet)> draw;
    // Fixed, generous thresholds: a fair generator exceeds them with probability below 1e-12
    // (chi-square with 93 or 83 degrees of freedom; computed from the regularised gamma function),
    // so the test is not flaky, while a draw folded in with % lands far above them.
    double threshold;
    bool fair;
};

TEST(PasswordGenerator, CharactersAreEquallyLikely)
{
    const auto generated = [](bool avoid) {
        return [avoid](const QString&) {
            PasswordRecipe recipe;
            recipe.length = 128;
            recipe.avoidLookAlikes = avoid;
            return PasswordGenerator::generate(recipe);
        };
    };
    // The control: one random byte folded onto the alphabet with %, the bias rejection sampling
    // avoids. It shows that the check can fail.
    const auto folded = [](const QString& alphabet) {
        unsigned char bytes[128];
        RAND_bytes(bytes, sizeof bytes);
        QString password;
        for (const unsigned char b : bytes) {
            password += alphabet.at(b % alphabet.size());
        }
        return password;
    };
    const DistributionCase cases[] = {
        {"all 94 characters", false, generated(false), 230, true},
        {"84 without look-alikes", true, generated(true), 210, true},
        {"control: modulo-folded bytes", false, folded, 230, false},
    };
    for (const DistributionCase& c : cases) {
        SCOPED_TRACE(c.name);
        PasswordRecipe recipe;
        recipe.avoidLookAlikes = c.avoid;
        const QString alphabet = PasswordGenerator::alphabetOf(recipe);
        ASSERT_EQ(alphabet.size(), c.avoid ? 84 : 94);
        QHash<QString, int> counts;
        qint64 total = 0;
        for (int i = 0; i < 1000; ++i) {
            for (const QChar ch : c.draw(alphabet)) {
                ++counts[QString(ch)];
                ++total;
            }
        }
        const double statistic = chiSquare(counts, alphabet.size(), total);
        EXPECT_EQ(statistic < c.threshold, c.fair) << "chi-square " << statistic;
    }
}

TEST(PasswordGenerator, PassphraseWordsAreEquallyLikely)
{
    // 7,776 bins, about 20 draws each. Above 8,600 a fair draw lands with probability below 1e-10
    // (chi-square with 7,775 degrees of freedom). A phrase that happens to hold "drop" then "down"
    // is counted as "drop-down": a handful of draws at most, far too few to move the statistic.
    PasswordRecipe recipe;
    recipe.mode = PasswordRecipe::Mode::Passphrase;
    recipe.words = PasswordRecipe::kMaxWords;
    QHash<QString, int> counts;
    qint64 total = 0;
    for (int i = 0; i < 12960; ++i) {
        for (const QString& word : wordsOf(PasswordGenerator::generate(recipe))) {
            ++counts[word];
            ++total;
        }
    }
    EXPECT_LT(chiSquare(counts, PasswordGenerator::wordList().size(), total), 8600.0);
}

} // namespace
