#pragma once

#include "shell/EventBus.h"
#include "shell/ui/Navigator.h"

#include <QWidget>

#include <functional>

namespace kavira {

class PageStack;

// The root's home: a page frame whose whole body is a nested page stack. It starts at
// "first_page"; every page opened before and after sign-in is pushed onto this stack. Pages are
// made by route name from the factories registered at start-up, each handed this home as its
// navigator.
class HomeShell : public QWidget, public Navigator
{
    Q_OBJECT

public:
    using PageFactory = std::function<QWidget*(Navigator&)>;

    explicit HomeShell(QWidget* parent = nullptr);
    ~HomeShell() override;

    PageStack& pages() { return *m_pages; }

    QString currentRoute() const override;
    bool pushRoute(const QString& name) override;
    bool replaceWithRoute(const QString& name) override;

    static void registerRoute(const QString& name, PageFactory factory);
    static bool hasRoute(const QString& name);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makePage(const QString& name);

    PageStack* m_pages = nullptr;
    Subscription m_networkFailed;
    bool m_shown = false;
};

} // namespace kavira
