#pragma once

#include "shell/EventBus.h"

#include <QWidget>

namespace kavira {

class HomeShell;
class ToastLayer;

// The application's one window: title "Kavira", at least 1200 × 800, the home shell filling it and
// the toast layer above every page. Builds the light and dark themes and follows the system's setting.
class AppRoot : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMinimumWidth = 1200;
    static constexpr int kMinimumHeight = 800;

    explicit AppRoot(QWidget* parent = nullptr);
    ~AppRoot() override;

    HomeShell& home() { return *m_home; }
    ToastLayer& toasts() { return *m_toasts; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    HomeShell* m_home = nullptr;
    ToastLayer* m_toasts = nullptr;
    Subscription m_networkFailed;
    bool m_shown = false;
};

} // namespace kavira
