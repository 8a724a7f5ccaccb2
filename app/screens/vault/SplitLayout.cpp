/*
 * Places two panes by hand, without a Qt layout, either side by side or with the side pane as a
 * sliding drawer. arrange() derives the whole geometry from the width and the two flags, and runs
 * on each resize and when the handle moves. openDrawer() and closeDrawer() change the open flag
 * first and then call setDrawerX(), which animates the pane and reads that flag to decide whether
 * it stays visible.
 */
#include "screens/vault/SplitLayout.h"

#include "shell/ui/Glyphs.h"
#include "shell/ui/Theme.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QToolButton>

namespace kavira {

namespace {
// "menu" in the icon font.
constexpr char16_t kMenuGlyph = 0xE5D2;
} // namespace

SplitLayout::SplitLayout(QWidget* side, QWidget* main, int threshold, int sideWidth, QWidget* parent)
    : QWidget(parent), m_side(side), m_main(main), m_threshold(threshold), m_sideWidth(sideWidth)
{
    m_main->setParent(this);
    m_divider = new QWidget(this);
    m_divider->setObjectName(QStringLiteral("splitDivider"));
    m_divider->setAutoFillBackground(true);

    // The dim layer lies between the main pane and the drawer.
    m_dim = new QWidget(this);
    m_dim->setObjectName(QStringLiteral("drawerDim"));
    m_dim->setAutoFillBackground(true);
    // The dim layer is a plain widget, so its clicks are caught in eventFilter().
    m_dim->installEventFilter(this);
    m_dim->hide();

    m_side->setParent(this);
    m_side->setAutoFillBackground(true);

    m_handle = new QToolButton(this);
    m_handle->setObjectName(QStringLiteral("drawerHandle"));
    m_handle->setFixedSize(kHandleSide, kHandleSide);
    m_handle->setIconSize(QSize(24, 24));
    m_handle->setCursor(Qt::PointingHandCursor);
    m_handle->hide();
    connect(m_handle, &QToolButton::clicked, this, &SplitLayout::openDrawer);

    applyColours();
    connect(&Theme::instance(), &Theme::changed, this, &SplitLayout::applyColours);
}

// The three palettes set the Window role, which is what autoFillBackground paints with. The
// handle's icon is drawn in a fixed colour, so it has to be made again for each theme.
void SplitLayout::applyColours()
{
    const ThemeColors& colors = Theme::instance().colors();
    QPalette dividerPalette = m_divider->palette();
    dividerPalette.setColor(QPalette::Window, colors.outlineVariant);
    m_divider->setPalette(dividerPalette);
    QPalette dimPalette = m_dim->palette();
    dimPalette.setColor(QPalette::Window, QColor(0, 0, 0, 96));
    m_dim->setPalette(dimPalette);
    QPalette sidePalette = m_side->palette();
    sidePalette.setColor(QPalette::Window, colors.surfaceContainer);
    m_side->setPalette(sidePalette);
    m_handle->setIcon(Glyphs::icon(kMenuGlyph, colors.onSurfaceVariant, 24));
}

void SplitLayout::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void SplitLayout::setHandleTop(int top)
{
    m_handleTop = top;
    arrange();
}

void SplitLayout::setHandleName(const QString& name)
{
    m_handle->setToolTip(name);
    m_handle->setAccessibleName(name);
}

// With a threshold of 700 and a side width of 250, a width of 1000 puts the divider at 250 and the
// main pane at 251, 749 wide. At 699 the main pane gets the full width and the side pane waits at
// x = -250.
void SplitLayout::arrange()
{
    const bool drawerMode = width() < m_threshold;
    const bool modeChanged = drawerMode != m_drawerMode;
    m_drawerMode = drawerMode;
    // A slide left running would move the pane away from the geometry set below; the pane jumps to
    // its end position instead.
    if (m_slide) {
        m_slide->stop();
    }
    if (!drawerMode) {
        // Forgotten here, so a window that becomes narrow again starts with the drawer closed.
        m_drawerOpen = false;
        m_dim->hide();
        m_handle->hide();
        m_side->setGeometry(0, 0, m_sideWidth, height());
        m_side->show();
        m_divider->setGeometry(m_sideWidth, 0, kDividerWidth, height());
        m_divider->show();
        const int mainLeft = m_sideWidth + kDividerWidth;
        m_main->setGeometry(mainLeft, 0, qMax(0, width() - mainLeft), height());
    } else {
        m_divider->hide();
        m_main->setGeometry(rect());
        m_dim->setGeometry(rect());
        m_dim->setVisible(m_drawerOpen);
        m_side->setGeometry(m_drawerOpen ? 0 : -m_sideWidth, 0, m_sideWidth, height());
        m_side->setVisible(m_drawerOpen);
        m_handle->move(0, m_handleTop);
        m_handle->setVisible(!m_drawerOpen);
        // The raising order matters: the dim layer covers the main pane, the drawer lies above the
        // dim layer, and the handle comes on top.
        m_dim->raise();
        m_side->raise();
        m_handle->raise();
    }
    // Sent last, so that listeners find the new geometry in place. The mode starts as side by
    // side, so a first layout that is wide sends nothing.
    if (modeChanged) {
        Q_EMIT drawerModeChanged(drawerMode);
    }
}

void SplitLayout::openDrawer()
{
    if (!m_drawerMode || m_drawerOpen) {
        return;
    }
    m_drawerOpen = true;
    m_dim->setGeometry(rect());
    m_dim->show();
    m_dim->raise();
    // Starts fully outside the left edge, even when a closing slide was still under way.
    m_side->setGeometry(-m_sideWidth, 0, m_sideWidth, height());
    m_side->show();
    m_side->raise();
    m_handle->hide();
    setDrawerX(0, true);
}

void SplitLayout::closeDrawer()
{
    if (!m_drawerMode || !m_drawerOpen) {
        return;
    }
    // The pane itself stays visible here, because it still has to slide out; setDrawerX() hides it
    // at the end.
    m_drawerOpen = false;
    m_dim->hide();
    m_handle->show();
    m_handle->raise();
    setDrawerX(-m_sideWidth, true);
}

void SplitLayout::setDrawerX(int x, bool animated)
{
    if (m_slide) {
        m_slide->stop();
    }
    // Nobody sees a slide in a hidden widget, so the end state is set at once.
    if (!animated || !isVisible()) {
        m_side->move(x, 0);
        m_side->setVisible(m_drawerOpen);
        return;
    }
    auto* slide = new QPropertyAnimation(m_side, "pos", this);
    slide->setDuration(kSlideMs);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    // Starts where the pane is now, so closing during the opening slide turns back from that point
    // without a jump.
    slide->setStartValue(m_side->pos());
    slide->setEndValue(QPoint(x, 0));
    // Runs only when a slide reaches its end, not when stop() cuts it short. The mode is checked
    // because the side pane must stay visible when the panes are side by side.
    connect(slide, &QPropertyAnimation::finished, this, [this] {
        if (m_drawerMode) {
            m_side->setVisible(m_drawerOpen);
        }
    });
    m_slide = slide;
    // The animation deletes itself once stopped; m_slide is a QPointer and becomes null then,
    // which the checks before stop() rely on.
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

bool SplitLayout::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_dim && event->type() == QEvent::MouseButtonPress) {
        closeDrawer();
        // The press is used up here and goes no further.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kavira
