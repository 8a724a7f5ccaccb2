/*
 * Makes pages by route name and shows them on one page stack. The factory table is shared by all
 * home shells, and a name must be registered before pushRoute or replaceWithRoute can open it. The
 * first page does not use the table: the constructor makes it directly. From its first showing the
 * shell also turns NetworkFailed events into a log entry and an error toast.
 */
#include "main/HomeShell.h"

#include "main/FirstRunPage.h"
#include "shell/AppLog.h"
#include "shell/Events.h"
#include "shell/ui/Feedback.h"
#include "shell/ui/PageStack.h"

#include <QHash>
#include <QVBoxLayout>

namespace kavira {

namespace {
// The table is built on first use, so a registration can't come before it exists.
QHash<QString, HomeShell::PageFactory>& routes()
{
    static QHash<QString, HomeShell::PageFactory> table;
    return table;
}
} // namespace

HomeShell::HomeShell(QWidget* parent) : QWidget(parent), m_pages(new PageStack(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pages);
    m_pages->push(QStringLiteral("first_page"), new FirstRunPage(*this));
}

HomeShell::~HomeShell()
{
    m_networkFailed.cancel();
}

void HomeShell::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_shown) {
        return;
    }
    m_shown = true;
    m_networkFailed = EventBus::instance().subscribe<NetworkFailed>(this, [](const NetworkFailed& failure) {
        try {
            AppLog::instance().log(QStringLiteral("Http Error"), failure.message);
        } catch (...) {
            // No Documents folder: the toast still tells the user.
        }
        Feedback::sink().errorToast(failure.message);
    });
}

QWidget* HomeShell::makePage(const QString& name)
{
    const auto it = routes().constFind(name);
    return it == routes().constEnd() ? nullptr : (*it)(*this);
}

bool HomeShell::pushRoute(const QString& name)
{
    QWidget* page = makePage(name);
    if (!page) {
        return false;
    }
    m_pages->push(name, page);
    return true;
}

// The page is made before the stack is touched: an unknown name returns false and leaves the
// current page in place.
bool HomeShell::replaceWithRoute(const QString& name)
{
    QWidget* page = makePage(name);
    if (!page) {
        return false;
    }
    m_pages->replaceTop(name, page);
    return true;
}

// Registering a name again replaces its earlier factory.
void HomeShell::registerRoute(const QString& name, PageFactory factory)
{
    routes().insert(name, std::move(factory));
}

bool HomeShell::hasRoute(const QString& name)
{
    return routes().contains(name);
}

QString HomeShell::currentRoute() const
{
    return m_pages->currentName();
}

} // namespace kavira
