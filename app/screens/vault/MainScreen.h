#pragma once

#include "shell/EventBus.h"

#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;

namespace kavira {

class Navigator;

class FolderColumn;
class ItemArea;
class SplitLayout;

// The vault page opened once the master password was accepted: the top bar (user, settings,
// synchronisation, the offline state, help), the folder column and the item area. While open it
// shows the progress and end of long operations as toasts and starts a synchronisation at once,
// every 300 s and, while offline, when the network comes back. It closes itself (back to the
// sign-in page below it) when the vault is locked or the user logs out. Its keys (VaultKeys) act
// while the focus is on this page, so an open dialog silences them.
class MainScreen : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kTopBarHeight = 42;
    static constexpr int kSyncIntervalMs = 300 * 1000;
    static constexpr int kSplitThreshold = 600;
    static constexpr int kFolderColumnWidth = 240;

    // navigator opens the settings page; without one (a screen tested alone) the button does nothing.
    explicit MainScreen(Navigator* navigator = nullptr, QWidget* parent = nullptr);
    ~MainScreen() override;

    // Hands an address to the system's default handler; replaceable (tests). nullptr restores the
    // default (QDesktopServices).
    using UrlOpener = std::function<void(const QUrl&)>;
    static void setUrlOpener(UrlOpener opener);

    // The help address of the last version check, when there is one that may be opened.
    void openHelp();
    // Ends every subscription and the timer and takes the page off its stack. Runs once.
    void closeScreen();
    bool isClosed() const { return m_closed; }

    const QTimer& syncTimer() const { return m_syncTimer; }
    QPushButton* userButton() const { return m_userButton; }
    QToolButton* settingsButton() const { return m_settingsButton; }
    QToolButton* syncButton() const { return m_syncButton; }
    QToolButton* helpButton() const { return m_helpButton; }
    // Shown while the vault is open offline (the service could not be reached at sign-in and has
    // not taken the user's credentials since).
    QLabel* offlineLabel() const { return m_offlineLabel; }
    FolderColumn& folderColumn() const { return *m_folders; }
    ItemArea& itemArea() const { return *m_items; }
    SplitLayout& split() const { return *m_split; }

Q_SIGNALS:
    void closed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void bindKeys();
    QWidget* buildTopBar();
    void applyTopBarColours();
    void subscribe();
    void requestSync();
    void showOfflineState();
    void onLocked();

    Navigator* m_navigator = nullptr;
    QWidget* m_topBar = nullptr;
    QPushButton* m_userButton = nullptr;
    QToolButton* m_settingsButton = nullptr;
    QToolButton* m_syncButton = nullptr;
    QToolButton* m_helpButton = nullptr;
    QLabel* m_offlineLabel = nullptr;
    FolderColumn* m_folders = nullptr;
    ItemArea* m_items = nullptr;
    SplitLayout* m_split = nullptr;
    QTimer m_syncTimer;
    std::vector<Subscription> m_subscriptions;
    bool m_closed = false;
};

} // namespace kavira
