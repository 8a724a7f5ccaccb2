/*
 * Shows the page at the last index and keeps each page's route name on the page itself as a
 * dynamic property, so no separate list has to stay in step. Adding a page makes it current.
 * Removing one shows the last page left and announces its name.
 */
#include "shell/ui/PageStack.h"

#include <QVariant>

namespace kavira {

namespace {
constexpr char kRouteProperty[] = "kaviraRouteName";
}

PageStack::PageStack(QWidget* parent) : QStackedWidget(parent) {}

void PageStack::push(const QString& name, QWidget* page)
{
    page->setProperty(kRouteProperty, name);
    addWidget(page);
    setCurrentWidget(page);
    Q_EMIT pageChanged(name);
}

void PageStack::replaceTop(const QString& name, QWidget* page)
{
    // Taken before push(), which changes the current page. Pushing first means the stack is not
    // empty in between.
    QWidget* old = currentWidget();
    push(name, page);
    if (old) {
        removeWidget(old);
        old->deleteLater();
    }
}

void PageStack::pop()
{
    if (!canPop()) {
        return;
    }
    removePage(widget(count() - 1));
}

void PageStack::removePage(QWidget* page)
{
    const int index = indexOf(page);
    if (index < 0 || count() <= 1) {
        return;
    }
    removeWidget(page);
    // removeWidget() leaves the page a child of the stack, so it is hidden until the deferred
    // delete runs.
    page->hide();
    page->deleteLater();
    setCurrentIndex(count() - 1);
    Q_EMIT pageChanged(currentName());
}

QString PageStack::currentName() const
{
    const QWidget* page = currentWidget();
    return page ? page->property(kRouteProperty).toString() : QString();
}

QStringList PageStack::names() const
{
    QStringList result;
    for (int i = 0; i < count(); ++i) {
        result << widget(i)->property(kRouteProperty).toString();
    }
    return result;
}

PageStack* PageStack::of(QWidget* widget)
{
    // Starts at the parent, so a PageStack passed in yields the stack around it, not itself.
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* stack = qobject_cast<PageStack*>(w)) {
            return stack;
        }
    }
    return nullptr;
}

} // namespace kavira
