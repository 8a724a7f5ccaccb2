/*
 * Turns a recipe into a password and keeps the controls, the recipe and the result in step. A
 * changed control runs readControls(), which builds a recipe from the controls; if it differs from
 * the current one, it is remembered for the next dialog and passed to setRecipe(), which refreshes
 * the controls and draws through regenerate(). While the controls are being filled, m_showing
 * stops their signals from starting this round again. Taking the password closes the dialog first
 * and emits taken() afterwards.
 */
#include "screens/vault/PasswordGeneratorDialog.h"

#include "protect/PasswordGenerator.h"
#include "protect/PasswordStrength.h"
#include "screens/vault/GlyphButton.h"
#include "screens/vault/StrengthBar.h"
#include "shell/TextTable.h"
#include "shell/ui/Glyphs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kavira {

namespace {

constexpr char16_t kRegenerateGlyph = 0xE5D5; // refresh

// The recipe of the last dialog, for the next one in this run.
PasswordRecipe& lastRecipe()
{
    // Built on first use with PasswordRecipe's own defaults and shared by all dialogs of the run.
    // The reference lets readControls() overwrite it in place.
    static PasswordRecipe recipe;
    return recipe;
}

} // namespace

PasswordGeneratorDialog::PasswordGeneratorDialog(QWidget* host)
    : DialogFrame(host, translate(QStringLiteral("generate_password")),
                  {translate(QStringLiteral("use_password")), Glyph::Check},
                  {translate(QStringLiteral("cancel")), Glyph::Close})
{
    setObjectName(QStringLiteral("passwordGenerator"));
    auto* content = new QWidget(card());
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // The result first: what the user came for, with its strength and a button to draw again.
    auto* resultLine = new QHBoxLayout;
    m_result = new QLineEdit(content);
    m_result->setObjectName(QStringLiteral("generatedPassword"));
    m_result->setReadOnly(true);
    m_result->setAccessibleName(translate(QStringLiteral("password")));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(13);
    m_result->setFont(mono);
    m_result->setMinimumWidth(320);
    resultLine->addWidget(m_result, 1);
    auto* again = new GlyphButton(kRegenerateGlyph, translate(QStringLiteral("regenerate")), content, 22);
    again->setObjectName(QStringLiteral("regenerate"));
    connect(again, &QToolButton::clicked, this, &PasswordGeneratorDialog::regenerate);
    resultLine->addWidget(again);
    column->addLayout(resultLine);
    m_strength = new StrengthBar(content);
    m_strength->setObjectName(QStringLiteral("strengthBar"));
    column->addWidget(m_strength);
    column->addSpacing(8);

    auto* modes = new QHBoxLayout;
    m_characters = new QRadioButton(translate(QStringLiteral("random_characters")), content);
    m_characters->setObjectName(QStringLiteral("charactersMode"));
    m_passphrase = new QRadioButton(translate(QStringLiteral("passphrase")), content);
    m_passphrase->setObjectName(QStringLiteral("passphraseMode"));
    auto* modeGroup = new QButtonGroup(this);
    modeGroup->addButton(m_characters);
    modeGroup->addButton(m_passphrase);
    modes->addWidget(m_characters);
    modes->addWidget(m_passphrase);
    modes->addStretch(1);
    column->addLayout(modes);

    // The options of both kinds share one place as tall as the taller: the dialog keeps its size
    // and place when the kind changes (it is centred, and moved when its height changed).
    m_options = new QStackedWidget(content);
    m_characterOptions = new QWidget(m_options);
    auto* options = new QVBoxLayout(m_characterOptions);
    options->setContentsMargins(0, 0, 0, 0);
    auto* lengthLine = new QHBoxLayout;
    auto* lengthLabel = new QLabel(translate(QStringLiteral("password_length")), m_characterOptions);
    lengthLine->addWidget(lengthLabel);
    m_length = new QSpinBox(m_characterOptions);
    m_length->setObjectName(QStringLiteral("length"));
    m_length->setRange(PasswordRecipe::kMinLength, PasswordRecipe::kMaxLength);
    m_length->setAccessibleName(translate(QStringLiteral("password_length")));
    lengthLabel->setBuddy(m_length);
    lengthLine->addWidget(m_length);
    lengthLine->addStretch(1);
    options->addLayout(lengthLine);
    // Appends to the page's existing layout, so the boxes stand below the length in the order of
    // the calls that follow.
    const auto box = [this](const QString& name, const QString& key) {
        auto* check = new QCheckBox(translate(key), m_characterOptions);
        check->setObjectName(name);
        m_characterOptions->layout()->addWidget(check);
        return check;
    };
    m_upper = box(QStringLiteral("upper"), QStringLiteral("upper_case"));
    m_lower = box(QStringLiteral("lower"), QStringLiteral("lower_case"));
    m_digits = box(QStringLiteral("digits"), QStringLiteral("digits"));
    m_symbols = box(QStringLiteral("symbols"), QStringLiteral("symbols"));
    m_avoid = box(QStringLiteral("avoidLookAlikes"), QStringLiteral("avoid_look_alikes"));
    m_options->addWidget(m_characterOptions);

    m_wordOptions = new QWidget(m_options);
    auto* wordPage = new QVBoxLayout(m_wordOptions);
    wordPage->setContentsMargins(0, 0, 0, 0);
    auto* wordLine = new QHBoxLayout;
    wordPage->addLayout(wordLine);
    // Takes up the height left over on this page, so the word count stays at the top of the shared
    // place.
    wordPage->addStretch(1);
    auto* wordLabel = new QLabel(translate(QStringLiteral("word_count")), m_wordOptions);
    wordLine->addWidget(wordLabel);
    m_words = new QSpinBox(m_wordOptions);
    m_words->setObjectName(QStringLiteral("words"));
    m_words->setRange(PasswordRecipe::kMinWords, PasswordRecipe::kMaxWords);
    m_words->setAccessibleName(translate(QStringLiteral("word_count")));
    wordLabel->setBuddy(m_words);
    wordLine->addWidget(m_words);
    wordLine->addStretch(1);
    m_options->addWidget(m_wordOptions);
    column->addWidget(m_options);
    contentLayout()->addWidget(content);

    // toggled also fires when code changes a button, not just on a click, which is why
    // showRecipe() needs m_showing. The list's type is spelled out because radio buttons and check
    // boxes have no common type to deduce.
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{
             m_characters, m_passphrase, m_upper, m_lower, m_digits, m_symbols, m_avoid}) {
        connect(button, &QAbstractButton::toggled, this, &PasswordGeneratorDialog::readControls);
    }
    connect(m_length, &QSpinBox::valueChanged, this, &PasswordGeneratorDialog::readControls);
    connect(m_words, &QSpinBox::valueChanged, this, &PasswordGeneratorDialog::readControls);

    // Comes after every control exists: it fills them and draws the first password, so the dialog
    // never opens with an empty result line.
    setRecipe(lastRecipe());
    setInitialFocus(firstButton());
}

PasswordGeneratorDialog* PasswordGeneratorDialog::open(QWidget* host)
{
    auto* dialog = new PasswordGeneratorDialog(host);
    dialog->OverlayDialog::open();
    return dialog;
}

QString PasswordGeneratorDialog::password() const
{
    return m_result->text();
}

// Stores the recipe first, because both calls after it read m_recipe. It draws even when the
// recipe is unchanged, and it leaves lastRecipe() alone: a recipe set from outside is remembered
// only once the user changes a control.
void PasswordGeneratorDialog::setRecipe(const PasswordRecipe& recipe)
{
    m_recipe = recipe;
    showRecipe();
    regenerate();
}

void PasswordGeneratorDialog::showRecipe()
{
    // Without this flag the first setter that emits would run readControls() on half-filled
    // controls. In a new dialog given length 20, checking m_characters would read the spin box's
    // minimum of 8 and replace the 20 before setValue() is reached.
    m_showing = true;
    const bool characters = m_recipe.mode == PasswordRecipe::Mode::Characters;
    // Both buttons are set because an exclusive group ignores unchecking its checked button. On a
    // change to a passphrase this call has no effect, and checking m_passphrase below is what
    // moves the choice.
    m_characters->setChecked(characters);
    m_passphrase->setChecked(!characters);
    m_length->setValue(m_recipe.length);
    m_words->setValue(m_recipe.words);
    m_upper->setChecked(m_recipe.upper);
    m_lower->setChecked(m_recipe.lower);
    m_digits->setChecked(m_recipe.digits);
    m_symbols->setChecked(m_recipe.symbols);
    m_avoid->setChecked(m_recipe.avoidLookAlikes);
    m_options->setCurrentWidget(characters ? m_characterOptions : m_wordOptions);
    // The last chosen class cannot be taken away: a password needs characters to draw from.
    const int classes =
        int(m_recipe.upper) + int(m_recipe.lower) + int(m_recipe.digits) + int(m_recipe.symbols);
    // With only digits chosen the count is 1 and that box is locked; once symbols are ticked too
    // it is 2 and both can be changed. This runs on every recipe change, so the lock follows the
    // choice.
    for (QCheckBox* box : {m_upper, m_lower, m_digits, m_symbols}) {
        box->setEnabled(!(classes == 1 && box->isChecked()));
    }
    m_showing = false;
}

void PasswordGeneratorDialog::readControls()
{
    if (m_showing) {
        return;
    }
    // Reads the options of both kinds, the hidden page included, so the word count survives a
    // change to characters and back.
    PasswordRecipe recipe;
    recipe.mode =
        m_passphrase->isChecked() ? PasswordRecipe::Mode::Passphrase : PasswordRecipe::Mode::Characters;
    recipe.length = m_length->value();
    recipe.words = m_words->value();
    recipe.upper = m_upper->isChecked();
    recipe.lower = m_lower->isChecked();
    recipe.digits = m_digits->isChecked();
    recipe.symbols = m_symbols->isChecked();
    recipe.avoidLookAlikes = m_avoid->isChecked();
    // Choosing the other kind toggles both radio buttons and so runs this twice; one of the two
    // passes finds no difference and must not draw a second password.
    if (recipe == m_recipe) {
        return;
    }
    // Remembered on the change itself, not when the password is taken, so the recipe is kept even
    // after a cancel.
    lastRecipe() = recipe;
    setRecipe(recipe);
}

void PasswordGeneratorDialog::regenerate()
{
    const QString password = PasswordGenerator::generate(m_recipe);
    m_result->setText(password);
    // setText() leaves the cursor at the end, which would show the tail of a password wider than
    // the field; this shows its beginning.
    m_result->setCursorPosition(0);
    // The estimate is made from the drawn text, not from the recipe, so it is renewed with every
    // draw.
    m_strength->setStrength(PasswordStrength::estimate(password));
}

void PasswordGeneratorDialog::confirm()
{
    // Copied before accept(), so the emitted value does not depend on the field once the dialog
    // has closed. The emit still uses this object, so accept() must not destroy it immediately.
    const QString password = m_result->text();
    accept();
    Q_EMIT taken(password);
}

} // namespace kavira
