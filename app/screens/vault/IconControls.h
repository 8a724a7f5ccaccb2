#pragma once

#include <functional>

class QLineEdit;
class QPushButton;
class QWidget;

namespace kavira {

// The icon row's two controls, shared by the folder editor and the entry editor.
namespace IconControls {

// The 80 x 48 icon character field: what is typed is reduced to one icon character
// (VaultColors::reduceIcon) and then changed runs.
QLineEdit* iconField(QWidget* parent, std::function<void()> changed);

// The 48 x 48 square that shows the chosen colour and opens the colour picker when pressed.
QPushButton* colourSwatch(QWidget* parent);

} // namespace IconControls

} // namespace kavira
