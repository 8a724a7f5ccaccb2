#pragma once

#include <QPointer>
#include <QWidget>

class QPropertyAnimation;
class QToolButton;

namespace kavira {

// Two panes side by side when there is room, a drawer when there is not. At a width of at least
// threshold the side pane takes a strip of sideWidth at the left, a 1 px divider follows and the
// main pane fills the rest. Below it the main pane fills everything; the side pane (still sideWidth
// wide) slides in from the left over the main pane when the handle at the left edge is pressed,
// with a dim layer over the rest that closes the drawer when clicked.
class SplitLayout : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kDividerWidth = 1;
    static constexpr int kHandleSide = 36;
    static constexpr int kSlideMs = 180;

    // Takes both panes as children.
    SplitLayout(QWidget* side, QWidget* main, int threshold, int sideWidth, QWidget* parent = nullptr);

    QWidget* sidePane() const { return m_side; }
    QWidget* mainPane() const { return m_main; }
    int threshold() const { return m_threshold; }
    int sideWidth() const { return m_sideWidth; }

    bool isDrawerMode() const { return m_drawerMode; }
    bool isDrawerOpen() const { return m_drawerMode && m_drawerOpen; }
    // Only in drawer mode; the pane slides in (or out) over kSlideMs.
    void openDrawer();
    void closeDrawer();
    // Where the drawer handle sits, from the top edge (the item area keeps it off its search box).
    void setHandleTop(int top);
    // The handle's tooltip and its name for screen readers (what the drawer holds).
    void setHandleName(const QString& name);
    QToolButton* handle() const { return m_handle; }

Q_SIGNALS:
    void drawerModeChanged(bool drawerMode);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void arrange();
    void applyColours();
    void setDrawerX(int x, bool animated);

    QWidget* m_side = nullptr;
    QWidget* m_main = nullptr;
    QWidget* m_divider = nullptr;
    QWidget* m_dim = nullptr;
    QToolButton* m_handle = nullptr;
    QPointer<QPropertyAnimation> m_slide;
    int m_threshold = 0;
    int m_sideWidth = 0;
    int m_handleTop = 0;
    bool m_drawerMode = false;
    bool m_drawerOpen = false;
};

} // namespace kavira
