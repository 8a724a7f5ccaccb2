#pragma once

#include "shell/EventBus.h"

#include <QWidget>

#include <functional>

namespace kavira {

class PageStack;

// The root's home: a page frame whose whole body is a nested page stack. It starts at
// "first_page"; every page opened before and after sign-in is pushed onto this stack. Pages are
// made by route name from the factories registered at start-up, so the shell does not depend on
// the screens above it.
class HomeShell : public QWidget
{
    Q_OBJECT

public:
    using PageFactory = std::function<QWidget*()>;

    explicit HomeShell(QWidget* parent = nullptr);
    ~HomeShell() override;

    PageStack& pages() { return *m_pages; }

    // Pushes / replaces the top with the page of a registered route; false for an unknown name.
    bool pushRoute(const QString& name);
    bool replaceWithRoute(const QString& name);

    static void registerRoute(const QString& name, PageFactory factory);
    static bool hasRoute(const QString& name);
    // The window's home shell (one per process), or nullptr.
    static HomeShell* current();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makePage(const QString& name);

    PageStack* m_pages = nullptr;
    Subscription m_networkFailed;
    bool m_shown = false;
};

} // namespace kavira
