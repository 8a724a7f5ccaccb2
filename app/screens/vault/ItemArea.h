#pragma once

#include "shell/EventBus.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

class QLineEdit;

namespace kavira {

class ItemListColumn;
class RightPane;
class SplitLayout;

// The right part of the main screen: a 42 px bar with the search box, then the entry list and the
// right pane (side by side from 600 px of its own width, the list as a drawer below). It opens the
// entry editor when an entry is to be edited and leaves an entry page whose entry changed status.
class ItemArea : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kBarHeight = 42;
    static constexpr int kSearchWidth = 500;
    static constexpr int kSearchHeight = 32;
    static constexpr int kSplitThreshold = 600;
    static constexpr int kListWidth = 280;

    explicit ItemArea(QWidget* parent = nullptr);

    // Space kept free at the left of the bar (the folder drawer's handle lies there).
    void setLeadingSpace(int pixels);

    // Ends the event subscriptions of the area and its entry list (the screen is closing).
    void stopListening();

    QLineEdit* searchBox() const { return m_search; }
    RightPane& rightPane() const { return *m_pane; }
    ItemListColumn& itemList() const { return *m_list; }
    SplitLayout& split() const { return *m_split; }

    // The entry into editedItem, the attachment change flags cleared, then the entry editor.
    QCoro::Task<void> editItem(qint64 itemId);
    // An entry went to the trash, came back or was deleted: an entry page showing it closes.
    void itemStatusChanged(qint64 itemId);

protected:
    // Escape in the search box clears it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_bar = nullptr;
    QWidget* m_leading = nullptr;
    QLineEdit* m_search = nullptr;
    RightPane* m_pane = nullptr;
    ItemListColumn* m_list = nullptr;
    SplitLayout* m_split = nullptr;
    Subscription m_editRequested;
    Subscription m_statusChanged;
};

} // namespace kavira
