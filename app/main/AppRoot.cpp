#include "main/AppRoot.h"

#include "main/HomeShell.h"
#include "shell/Events.h"
#include "shell/ui/Feedback.h"
#include "shell/ui/Theme.h"
#include "shell/ui/ToastLayer.h"

#include <QDebug>
#include <QEvent>
#include <QVBoxLayout>

namespace kavira {

AppRoot::AppRoot(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Kavira"));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    Theme::instance().followSystem();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_home = new HomeShell(this);
    layout->addWidget(m_home);

    m_toasts = new ToastLayer(this);
    Feedback::install(m_toasts);
}

AppRoot::~AppRoot()
{
    m_networkFailed.cancel();
    if (Feedback::toastLayer() == m_toasts) {
        Feedback::install(nullptr);
    }
}

void AppRoot::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_toasts->raise();
    if (m_shown) {
        return;
    }
    m_shown = true;
    m_networkFailed = EventBus::instance().subscribe<NetworkFailed>(this, [](const NetworkFailed& failure) {
        qDebug().noquote() << failure.message;
        qDebug().noquote() << "----";
    });
}

void AppRoot::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ThemeChange) {
        Theme::instance().followSystem(this);
    }
}

} // namespace kavira
