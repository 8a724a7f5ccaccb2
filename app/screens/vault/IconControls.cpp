/*
 * Builds the two controls and hands them to the caller, which supplies what happens next: the
 * field reports each settled text through changed, while the swatch has no click handler or colour
 * until the caller gives it them.
 */
#include "screens/vault/IconControls.h"

#include "screens/vault/VaultColors.h"
#include "shell/LocaleKeys.h"
#include "shell/TextTable.h"

#include <QLineEdit>
#include <QPushButton>

namespace kavira::IconControls {

QLineEdit* iconField(QWidget* parent, std::function<void()> changed)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QStringLiteral("iconField"));
    field->setFixedSize(80, 48);
    field->setStyleSheet(QStringLiteral("font-size: 22px;"));
    field->setAlignment(Qt::AlignCenter);
    field->setPlaceholderText(translate(LocaleKey::Icon));
    field->setAccessibleName(translate(LocaleKey::Icon));
    // The field is also the connection's context, so the handler and the callback it holds end
    // with it. changed must hold a callable, as it is run unchecked.
    QObject::connect(field, &QLineEdit::textChanged, field,
                     [field, changed = std::move(changed)](const QString& typed) {
                         const QString reduced = VaultColors::reduceIcon(typed);
                         if (reduced != typed) {
                             // This relies on reduceIcon leaving an already reduced text alone:
                             // the nested call then runs changed, and the return keeps the outer
                             // call from running it a second time.
                             field->setText(reduced); // comes back here once with the reduced text
                             return;
                         }
                         changed();
                     });
    return field;
}

QPushButton* colourSwatch(QWidget* parent)
{
    auto* swatch = new QPushButton(parent);
    swatch->setObjectName(QStringLiteral("colourSwatch"));
    swatch->setFixedSize(48, 48);
    swatch->setCursor(Qt::PointingHandCursor);
    swatch->setToolTip(translate(LocaleKey::SelectColor));
    swatch->setAccessibleName(translate(LocaleKey::SelectColor));
    return swatch;
}

} // namespace kavira::IconControls
