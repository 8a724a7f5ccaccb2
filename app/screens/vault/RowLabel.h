#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace kavira {

// The small grey name of a field above its value, on the entry's detail page and in its editors
// (object name "rowLabel"); key is the text's key in the translations.
QLabel* rowLabel(const QString& key, QWidget* parent);

} // namespace kavira
