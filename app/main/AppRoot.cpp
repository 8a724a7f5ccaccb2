/*
 * Keeps the application's root window within the screen it is on and connects it to the theme, the
 * toasts and the network-failure event. The constructor sets a first minimum size, then builds the
 * home shell and the toast layer that it hands to Feedback. The first showEvent does what needs a
 * native window: a change of screen goes through followScreen to fitMinimumToScreen. Later
 * showings and moves only compute the minimum again.
 */
#include "main/AppRoot.h"

#include "main/HomeShell.h"
#include "shell/Events.h"
#include "shell/ui/Feedback.h"
#include "shell/ui/Theme.h"
#include "shell/ui/ToastLayer.h"

#include <QDebug>
#include <QEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace kavira {

AppRoot::AppRoot(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Kavira"));
    fitMinimumToScreen();
    Theme::instance().followSystem();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_home = new HomeShell(this);
    layout->addWidget(m_home);

    m_toasts = new ToastLayer(this);
    Feedback::install(m_toasts);
}

// An invalid work area gives the full 1200 × 800. With a work area of 1366 × 728 and a frame of 1
// left, 1 right, 30 top and 1 bottom, the room is 1364 × 697 and the result 1200 × 697. The floor
// of 1 × 1 keeps a frame larger than the work area from giving a zero or negative size.
QSize AppRoot::minimumSizeFor(const QRect& available, const QMargins& frame)
{
    const QSize wanted(kMinimumWidth, kMinimumHeight);
    if (!available.isValid()) {
        return wanted;
    }
    const QSize room(available.width() - frame.left() - frame.right(),
                     available.height() - frame.top() - frame.bottom());
    return wanted.boundedTo(room.expandedTo(QSize(1, 1)));
}

void AppRoot::fitMinimumToScreen()
{
    QScreen* current = screen();
    if (!current) {
        setMinimumSize(kMinimumWidth, kMinimumHeight);
        return;
    }
    // The frame is known once the window is decorated; a window without one (not shown yet, or a
    // child of the Windows host) has none.
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    const QMargins margins = isWindow() && isVisible()
                                 ? QMargins(client.left() - frame.left(), client.top() - frame.top(),
                                            frame.right() - client.right(), frame.bottom() - client.bottom())
                                 : QMargins();
    setMinimumSize(minimumSizeFor(current->availableGeometry(), margins));
}

void AppRoot::followScreen(QScreen* screen)
{
    // Drops the previous screen's signal, so that only the current screen triggers a refit; on the
    // first call the connection is still empty and this does nothing.
    disconnect(m_workAreaChanged);
    if (screen) {
        m_workAreaChanged =
            connect(screen, &QScreen::availableGeometryChanged, this, &AppRoot::fitMinimumToScreen);
    }
    fitMinimumToScreen();
    // Opened (or moved) on a screen too small for it, the window, frame and all, comes within the
    // work area: no edge with controls lies off the screen.
    if (screen && isWindow() && isVisible()) {
        const QRect available = screen->availableGeometry();
        const QSize frame = frameGeometry().size() - size();
        // Needs the minimum set just above: the size is cut to the room first and then raised to
        // that minimum, so the minimum wins where the two differ.
        const QSize fitting = size().boundedTo(available.size() - frame).expandedTo(minimumSize());
        if (fitting != size()) {
            resize(fitting);
        }
    }
}

AppRoot::~AppRoot()
{
    m_networkFailed.cancel();
    // Feedback may by now point to another window's layer, which must stay installed.
    if (Feedback::toastLayer() == m_toasts) {
        Feedback::install(nullptr);
    }
}

void AppRoot::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_toasts->raise();
    if (m_shown) {
        fitMinimumToScreen();
        return;
    }
    m_shown = true;
    if (QWindow* window = windowHandle()) {
        connect(window, &QWindow::screenChanged, this, &AppRoot::followScreen);
    }
    followScreen(screen());
    m_networkFailed = EventBus::instance().subscribe<NetworkFailed>(this, [](const NetworkFailed& failure) {
        qDebug().noquote() << failure.message;
        qDebug().noquote() << "----";
    });
}

void AppRoot::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (m_shown) {
        fitMinimumToScreen();
    }
}

void AppRoot::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ThemeChange) {
        Theme::instance().followSystem(this);
    }
}

} // namespace kavira
