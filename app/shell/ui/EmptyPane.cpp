/*
 * Shows one fixed-width picture on an otherwise blank pane. The constructor builds the label and
 * layout and loads the picture once; each show event loads it again at the pixel ratio of that
 * moment.
 */
#include "shell/ui/EmptyPane.h"

#include "shell/LocaleKeys.h"
#include "shell/TextTable.h"
#include "shell/ui/Pictures.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kavira {

EmptyPane::EmptyPane(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("emptyPane"));
    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("emptyPicture"));
    m_picture->setAccessibleName(translate(LocaleKey::NoItemShown));
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setFixedWidth(kPictureWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    layout->addWidget(m_picture, 0, Qt::AlignHCenter);
    // The gap sits between two equal stretches, so the picture's centre ends up 80 / 2 = 40 px
    // above the pane's middle.
    layout->addSpacing(kSpaceBelow);
    layout->addStretch(1);
    loadPicture();
}

void EmptyPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The screen's pixel ratio is known once the pane is on a window.
    loadPicture();
}

void EmptyPane::loadPicture()
{
    m_picture->setPixmap(
        Pictures::load(QStringLiteral("resource/images/img_empty.png"), kPictureWidth, devicePixelRatioF()));
}

} // namespace kavira
