#pragma once

#include "shell/EventBus.h"

#include <QMargins>
#include <QMetaObject>
#include <QRect>
#include <QWidget>

class QScreen;

namespace kavira {

class HomeShell;
class ToastLayer;

// The application's one window: title "Kavira", at least 1200 × 800 or the screen's available area
// (less the window frame), whichever is smaller, so that the whole window fits on a 1366 × 768
// laptop screen; the home shell fills it and the toast layer lies above every page. Builds the light
// and dark themes and follows the system's setting.
class AppRoot : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMinimumWidth = 1200;
    static constexpr int kMinimumHeight = 800;

    explicit AppRoot(QWidget* parent = nullptr);
    ~AppRoot() override;

    // The smallest the window may be on a screen whose work area is available, with frame the
    // window frame's margins around the client area.
    static QSize minimumSizeFor(const QRect& available, const QMargins& frame = {});
    // The size the window opens with: 1200 × 800 where that fits.
    QSize startSize() const { return minimumSize(); }

    HomeShell& home() { return *m_home; }
    ToastLayer& toasts() { return *m_toasts; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The window manager tells the frame's size once the window is decorated, with a move.
    void moveEvent(QMoveEvent* event) override;

private:
    // The minimum size for the screen the window is on; again when it moves to another screen or
    // the screen's work area changes.
    void fitMinimumToScreen();
    void followScreen(QScreen* screen);

    HomeShell* m_home = nullptr;
    QMetaObject::Connection m_workAreaChanged;
    ToastLayer* m_toasts = nullptr;
    Subscription m_networkFailed;
    bool m_shown = false;
};

} // namespace kavira
