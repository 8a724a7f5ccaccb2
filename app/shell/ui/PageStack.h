#pragma once

#include <QStackedWidget>
#include <QString>

namespace kavira {

// A stack of named pages: only the top one is visible. Pages removed from the stack are deleted.
class PageStack : public QStackedWidget
{
    Q_OBJECT

public:
    explicit PageStack(QWidget* parent = nullptr);

    void push(const QString& name, QWidget* page);
    // Replaces the top page (the old one cannot be returned to).
    void replaceTop(const QString& name, QWidget* page);
    bool canPop() const { return count() > 1; }
    // Removes the top page unless it is the root page.
    void pop();
    // Removes this page wherever it is (a page closing itself); the root page stays.
    void removePage(QWidget* page);
    QString currentName() const;
    QWidget* top() const { return currentWidget(); }
    QStringList names() const;

    // The nearest stack that holds widget (or a parent of it).
    static PageStack* of(QWidget* widget);

Q_SIGNALS:
    void pageChanged(const QString& name);
};

} // namespace kavira
