#pragma once

#include "protect/PasswordRecipe.h"
#include "shell/ui/DialogFrame.h"

#include <QString>

class QCheckBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QStackedWidget;

namespace kavira {

class StrengthBar;

// Makes a new password for the entry editor: characters (length 8-128, the four classes, look-alikes
// left out on request) or a passphrase of 4-12 words. Every change of the recipe draws a new
// password at once and the strength bar shows it before the user takes it; "use" hands it over
// through taken() and closes, "cancel" changes nothing. The recipe is kept for the next opening in
// this run of the program.
class PasswordGeneratorDialog : public DialogFrame
{
    Q_OBJECT

public:
    static PasswordGeneratorDialog* open(QWidget* host);
    using OverlayDialog::open;

    QString password() const;
    const PasswordRecipe& recipe() const { return m_recipe; }
    void setRecipe(const PasswordRecipe& recipe);
    // Draws again with the same recipe.
    void regenerate();
    StrengthBar* strengthBar() const { return m_strength; }

Q_SIGNALS:
    void taken(const QString& password);

protected:
    void confirm() override;

private:
    explicit PasswordGeneratorDialog(QWidget* host);
    void readControls();
    void showRecipe();

    PasswordRecipe m_recipe;
    bool m_showing = false;
    QRadioButton* m_characters = nullptr;
    QRadioButton* m_passphrase = nullptr;
    QSpinBox* m_length = nullptr;
    QSpinBox* m_words = nullptr;
    QCheckBox* m_upper = nullptr;
    QCheckBox* m_lower = nullptr;
    QCheckBox* m_digits = nullptr;
    QCheckBox* m_symbols = nullptr;
    QCheckBox* m_avoid = nullptr;
    QStackedWidget* m_options = nullptr;
    QWidget* m_characterOptions = nullptr;
    QWidget* m_wordOptions = nullptr;
    QLineEdit* m_result = nullptr;
    StrengthBar* m_strength = nullptr;
};

} // namespace kavira
