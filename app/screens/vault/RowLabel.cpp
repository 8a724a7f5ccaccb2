/*
 * Makes a translated label at 85 % of its initial font size (10 pt becomes 8.5 pt), coloured
 * through a palette role, not a fixed colour.
 */
#include "screens/vault/RowLabel.h"

#include "shell/TextTable.h"

#include <QFont>
#include <QLabel>

namespace kavira {

QLabel* rowLabel(const QString& key, QWidget* parent)
{
    auto* label = new QLabel(translate(key), parent);
    label->setObjectName(QStringLiteral("rowLabel"));
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace kavira
