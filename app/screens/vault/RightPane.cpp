/*
 * Switches the one page above an empty root page and keeps the route name in step with it. A show
 * method pops back to the root, sets the new route and then pushes a page made by the factory
 * registered for it. The route is set before the page is made, so a factory can already read it
 * from the pane. The factories are shared by all panes.
 */
#include "screens/vault/RightPane.h"

#include "screens/vault/AnimationOverlay.h"
#include "screens/vault/VaultViewState.h"
#include "shell/ui/EmptyPane.h"
#include "shell/ui/PageStack.h"

#include <QApplication>
#include <QHash>
#include <QVBoxLayout>

namespace kavira {

namespace {
// A function-local static is made at first use, so registering works even while other globals are
// being initialised.
QHash<QString, RightPane::PageFactory>& factories()
{
    static QHash<QString, RightPane::PageFactory> registered;
    return registered;
}
} // namespace

void RightPane::registerPage(const QString& route, PageFactory factory)
{
    factories().insert(route, std::move(factory));
}

void RightPane::unregisterPage(const QString& route)
{
    factories().remove(route);
}

RightPane::RightPane(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("rightPane"));
    m_stack = new PageStack(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    m_stack->push(EmptyRoute, new EmptyPane);
}

void RightPane::setCurrentRoute(const QString& route)
{
    if (route == m_currentRoute) {
        return;
    }
    m_currentRoute = route;
    Q_EMIT routeChanged(route);
}

void RightPane::popToRoot()
{
    if (!m_stack->canPop()) {
        return;
    }
    // Listeners of routeChanged run while the old page is still on the stack.
    setCurrentRoute(EmptyRoute);
    m_stack->pop();
}

void RightPane::pushRoute(const QString& route)
{
    // A route without a registered page (a test that registers none) shows the empty page; the
    // route names and the stack still move as with the real pages.
    const auto factory = factories().constFind(route);
    // An empty factory and one that returns null both end in the empty page below.
    QWidget* page = factory != factories().constEnd() && *factory ? (*factory)(*this) : nullptr;
    if (!page) {
        page = new EmptyPane;
    }
    m_stack->push(route, page);
}

void RightPane::showDetail()
{
    if (m_currentRoute == DetailRoute) {
        return;
    }
    popToRoot();
    VaultViewState::instance().setEditedItem(std::nullopt);
    setCurrentRoute(DetailRoute);
    pushRoute(DetailRoute);
}

void RightPane::showNewEditor()
{
    if (m_currentRoute == NewRoute) {
        return;
    }
    popToRoot();
    setCurrentRoute(NewRoute);
    pushRoute(NewRoute);
}

void RightPane::showEditor()
{
    // Popping before the comparison replaces an open editor with a fresh one; the other show
    // methods compare first and keep their page.
    popToRoot();
    if (m_currentRoute == EditRoute) {
        return;
    }
    setCurrentRoute(EditRoute);
    pushRoute(EditRoute);
}

void RightPane::closeEditor(const std::function<void()>& change)
{
    // Read before change(), because the focused widget may be gone afterwards.
    QWidget* focus = QApplication::focusWidget();
    const bool hadFocus = focus && isAncestorOf(focus);
    change();
    if (hadFocus) {
        Q_EMIT focusReleased();
    }
}

void RightPane::backToEmpty()
{
    closeEditor([this] { popToRoot(); });
}

void RightPane::savedNew()
{
    closeEditor([this] { popToRoot(); });
    AnimationOverlay::play(this, SavedNewAnimation, kSavedNewSeconds);
}

void RightPane::savedEdit()
{
    closeEditor([this] {
        // With a page open the route passes through item_null to item_detail, so showDetail()
        // builds its page anew; at the root only the animation plays.
        if (m_stack->canPop()) {
            popToRoot();
            showDetail();
        }
    });
    AnimationOverlay::play(this, SavedEditAnimation, kSavedEditSeconds);
}

} // namespace kavira
