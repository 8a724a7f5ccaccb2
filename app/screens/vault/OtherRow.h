#pragma once

#include <QWidget>

class QLabel;

namespace kavira {

// One free text of an entry: nothing when it is empty, otherwise a divider, the notes glyph, the
// label "other" (the same for all three) and the text, selectable.
class OtherRow : public QWidget
{
    Q_OBJECT

public:
    explicit OtherRow(const QString& text, QWidget* parent = nullptr);

    QLabel* valueLabel() const { return m_value; }

private:
    QLabel* m_value = nullptr;
};

} // namespace kavira
