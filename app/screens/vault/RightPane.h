#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace kavira {

class PageStack;

// The right pane of the item area: a nested page stack that holds the empty page at its root and
// at most one entry page above it (detail, new entry, edit entry). It remembers the name of the
// current route, which starts at "item_null" whenever the main screen opens, and offers the
// navigation operations that the entry list and the entry pages call.
class RightPane : public QWidget
{
    Q_OBJECT

public:
    static inline const QString EmptyRoute = QStringLiteral("item_null");
    static inline const QString DetailRoute = QStringLiteral("item_detail");
    static inline const QString NewRoute = QStringLiteral("item_new");
    static inline const QString EditRoute = QStringLiteral("item_edit");

    static inline const QString SavedNewAnimation = QStringLiteral("resource/lottie/a_LockFiles.json");
    static inline const QString SavedEditAnimation = QStringLiteral("resource/lottie/a_done.json");
    static constexpr double kSavedNewSeconds = 2.5;
    static constexpr double kSavedEditSeconds = 1.5;

    // Makes the page of a route. The page gets the pane so that its cancel and save buttons can
    // call backToEmpty(), savedNew() or savedEdit().
    using PageFactory = std::function<QWidget*(RightPane& pane)>;
    // The entry pages register here; a route without a factory shows the empty page.
    static void registerPage(const QString& route, PageFactory factory);
    static void unregisterPage(const QString& route);

    explicit RightPane(QWidget* parent = nullptr);

    QString currentRoute() const { return m_currentRoute; }
    PageStack& stack() const { return *m_stack; }

    // Shows the entry of selectedItemId; does nothing while it is shown. Forgets the edited entry.
    void showDetail();
    // The editor of a new entry; does nothing while it is shown.
    void showNewEditor();
    // The editor of editedItem.
    void showEditor();
    // Back to the empty page (an editor was cancelled).
    void backToEmpty();
    // A new entry was saved: the empty page and the lock animation.
    void savedNew();
    // An edited entry was saved: its detail page (when an entry page was open) and the done animation.
    void savedEdit();

Q_SIGNALS:
    void routeChanged(const QString& route);
    // An editor went while it held the keyboard focus (the user saved or cancelled it): the owner
    // hands the focus on, instead of leaving it wherever Qt puts it when the focused page goes.
    void focusReleased();

private:
    // Makes change (the editor goes); says focusReleased when the focus was on the pane's page.
    void closeEditor(const std::function<void()>& change);
    // When the stack can go back: the route becomes "item_null" and the top page goes.
    void popToRoot();
    void pushRoute(const QString& route);
    void setCurrentRoute(const QString& route);

    PageStack* m_stack = nullptr;
    QString m_currentRoute = EmptyRoute;
};

} // namespace kavira
