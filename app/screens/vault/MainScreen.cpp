/*
 * Puts the main page together from a top bar, the folder column and the item area, and runs it
 * until it closes. The constructor first makes sure that the kept view values belong to the
 * current user, then builds the widgets, binds the keys, subscribes to the bus and asks for a
 * first sync. Further syncs come from the timer, the sync button and the network's return while
 * offline. Locked and LoggedOut both end in closeScreen, which stops the timer and the
 * subscriptions before the page leaves its stack.
 */
#include "screens/vault/MainScreen.h"

#include "account/AccountOperations.h"
#include "account/ui/CurrentUserDialog.h"
#include "attachments/TemporaryFolder.h"
#include "screens/vault/FolderColumn.h"
#include "screens/vault/ItemArea.h"
#include "screens/vault/ItemListColumn.h"
#include "screens/vault/SplitLayout.h"
#include "screens/vault/VaultKeys.h"
#include "screens/vault/VaultViewState.h"
#include "server/SystemConnectivity.h"
#include "server/VersionInfo.h"
#include "session/AppState.h"
#include "shell/LocaleKeys.h"
#include "shell/TextTable.h"
#include "shell/ui/Feedback.h"
#include "shell/ui/Glyphs.h"
#include "shell/ui/Guarded.h"
#include "shell/ui/Navigator.h"
#include "shell/ui/OverlayDialog.h"
#include "shell/ui/PageStack.h"
#include "shell/ui/Theme.h"
#include "shell/ui/ToastLayer.h"
#include "store/SyncTrigger.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace kavira {

namespace {

// One opener for the whole program, so setUrlOpener can be called before a screen exists.
MainScreen::UrlOpener& urlOpener()
{
    static MainScreen::UrlOpener opener;
    return opener;
}

// The vault view values outlive the screen (a lock keeps the selected folder and its list), but
// not the user: after a log-out the next user must not see the previous user's folders and titles.
void forgetViewStateAtLogOut()
{
    // Static, so that one subscription serves however many screens are opened. It is bound to the
    // application object because it has to outlast each screen.
    static Subscription loggedOut;
    if (loggedOut.isActive()) {
        return;
    }
    loggedOut = EventBus::instance().subscribe<LoggedOut>(
        QCoreApplication::instance(), [](const LoggedOut&) { VaultViewState::instance().reset(); });
}

// The user whose vault the kept view values show.
QString& viewStateOwner()
{
    // Held outside the screen, because a lock closes the screen and the next one has to compare
    // its user with this name.
    static QString owner;
    return owner;
}

} // namespace

void MainScreen::setUrlOpener(UrlOpener opener)
{
    // Setting an empty opener brings back the desktop's own way of opening addresses.
    urlOpener() = std::move(opener);
}

MainScreen::MainScreen(Navigator* navigator, QWidget* parent) : QWidget(parent), m_navigator(navigator)
{
    setObjectName(QStringLiteral("mainScreen"));
    forgetViewStateAtLogOut();
    const auto& user = AppState::instance().currentUser();
    const QString owner = user ? user->userName().toLower() : QString();
    // Names are compared in lower case: "USER1" after "user1" is the same user and finds the
    // folder and list kept over a lock. For another user the reset must come before the columns
    // are built, because ItemListModel copies the state's list in its constructor.
    if (owner != viewStateOwner()) {
        VaultViewState::instance().reset();
        viewStateOwner() = owner;
    }

    m_topBar = buildTopBar();
    m_folders = new FolderColumn;
    m_items = new ItemArea;
    m_split = new SplitLayout(m_folders, m_items, kSplitThreshold, kFolderColumnWidth, this);
    // The drawer handle sits at the left of the search bar, which makes room for it.
    m_split->setHandleTop((ItemArea::kBarHeight - SplitLayout::kHandleSide) / 2);
    m_split->setHandleName(translate(QStringLiteral("show_folders")));
    const auto makeRoomForHandle = [this](bool drawer) {
        m_items->setLeadingSpace(drawer ? SplitLayout::kHandleSide : 0);
    };
    connect(m_split, &SplitLayout::drawerModeChanged, m_items, makeRoomForHandle);
    // The signal reports only changes, so the mode the layout starts in is applied by hand.
    makeRoomForHandle(m_split->isDrawerMode());
    // In drawer mode the folder list has done its job once a folder is selected.
    connect(&VaultViewState::instance(), &VaultViewState::selectedFolderChanged, m_split,
            &SplitLayout::closeDrawer);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_topBar);
    layout->addWidget(m_split, 1);

    // Enter on a folder goes on to its entries.
    connect(m_folders, &FolderColumn::entered, this,
            [this] { m_items->itemList().list()->setFocus(Qt::TabFocusReason); });
    bindKeys();

    // Subscribing comes before the first requestSync below, so that events published during that
    // sync find their handlers.
    subscribe();
    m_syncTimer.setInterval(kSyncIntervalMs);
    connect(&m_syncTimer, &QTimer::timeout, this, &MainScreen::requestSync);
    m_syncTimer.start();
    // Offline, the network coming back is the moment to try the service again.
    SystemConnectivity::whenConnected(this, [this] {
        if (AppState::instance().offline()) {
            requestSync();
        }
    });
    // The first sync runs at opening; the timer alone would bring it only after a full interval.
    requestSync();
}

MainScreen::~MainScreen()
{
    // closeScreen has done both already when the page was closed in the usual way. Here they cover
    // a page destroyed without it, and doing them twice does no harm.
    m_syncTimer.stop();
    m_subscriptions.clear();
}

QWidget* MainScreen::buildTopBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("topBar"));
    bar->setFixedHeight(kTopBarHeight);
    bar->setAutoFillBackground(true);

    const auto& user = AppState::instance().currentUser();
    // Without a current user the button is there but has no text.
    m_userButton = new QPushButton(user ? user->userName() : QString(), bar);
    m_userButton->setObjectName(QStringLiteral("userButton"));
    m_userButton->setCursor(Qt::PointingHandCursor);
    connect(m_userButton, &QPushButton::clicked, this, [this] {
        guardedCall(QStringLiteral("current user"), [this] { CurrentUserDialog::open(this); });
    });

    const auto iconButton = [bar](const QString& name, const QString& tooltipKey) {
        auto* button = new QToolButton(bar);
        button->setObjectName(name);
        button->setToolTip(translate(tooltipKey));
        // A glyph-only button is named by its tooltip for screen readers.
        button->setAccessibleName(translate(tooltipKey));
        button->setFixedSize(34, 34);
        button->setIconSize(QSize(22, 22));
        button->setCursor(Qt::PointingHandCursor);
        return button;
    };
    m_settingsButton = iconButton(QStringLiteral("settingsButton"), QStringLiteral("setting"));
    // The settings page opens as a page of its own above this screen.
    connect(m_settingsButton, &QToolButton::clicked, this, [this] {
        // A screen made without a navigator ignores the click.
        if (m_navigator) {
            m_navigator->pushRoute(QStringLiteral("setting"));
        }
    });
    m_syncButton = iconButton(QStringLiteral("syncButton"), QStringLiteral("sync_vault"));
    connect(m_syncButton, &QToolButton::clicked, this, &MainScreen::requestSync);
    m_helpButton = iconButton(QStringLiteral("helpButton"), QStringLiteral("help"));
    connect(m_helpButton, &QToolButton::clicked, this, &MainScreen::openHelp);
    m_offlineLabel = new QLabel(bar);
    m_offlineLabel->setObjectName(QStringLiteral("offlineLabel"));
    m_offlineLabel->setToolTip(translate(LocaleKey::OfflineTip));
    // The label's text holds a glyph character and markup, so screen readers get a plain name
    // instead.
    m_offlineLabel->setAccessibleName(translate(LocaleKey::Offline));
    m_offlineLabel->setAccessibleDescription(translate(LocaleKey::OfflineTip));
    // applyTopBarColours fills the label with HTML that switches fonts within the line.
    m_offlineLabel->setTextFormat(Qt::RichText);

    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(4);
    layout->addWidget(m_userButton);
    layout->addWidget(m_settingsButton);
    layout->addWidget(m_syncButton);
    layout->addSpacing(6);
    layout->addWidget(m_offlineLabel);
    layout->addStretch(1);
    layout->addWidget(m_helpButton);

    // Set here already, not just by the constructor's assignment, because applyTopBarColours reads
    // m_topBar. That call also styles the buttons and the label, so it has to follow their
    // creation.
    m_topBar = bar;
    applyTopBarColours();
    showOfflineState();
    connect(&Theme::instance(), &Theme::changed, this, &MainScreen::applyTopBarColours);
    return bar;
}

// Each shortcut is a child of the page and goes with it. The handlers call the same methods as the
// buttons where there is one, so keys and clicks can't drift apart.
void MainScreen::bindKeys()
{
    const auto bind = [this](VaultKeys::Action action, auto handler) {
        auto* shortcut = new QShortcut(VaultKeys::keysOf(action), this);
        // Only while the focus is on this page: not behind an open dialog, not from another page.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, handler);
    };
    bind(VaultKeys::Action::Search, [this] {
        QLineEdit* search = m_items->searchBox();
        search->setFocus(Qt::ShortcutFocusReason);
        // With the old text selected, typing starts a new search at once.
        search->selectAll();
    });
    bind(VaultKeys::Action::NewItem, [this] { m_items->itemList().startNewItem(); });
    bind(VaultKeys::Action::NewFolder, [this] { m_folders->openNewFolderDialog(); });
    bind(VaultKeys::Action::Lock,
         [] { guardedCall(QStringLiteral("Lock"), [] { AccountOperations::lockVault(); }); });
    // CopyLogin, CopyPassword and OpenLink belong to the detail pane, which binds them itself.
}

void MainScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The keys work at once: the focus starts in the folder list unless it is on this page already.
    QWidget* focus = QApplication::focusWidget();
    const bool dialogOpen = !OverlayDialog::openDialogs(window()).isEmpty();
    // Focus is taken only if nothing has it, or if it lies in this window but outside this page. A
    // widget of another window keeps it, and so does an open dialog, which would otherwise lose
    // its keyboard input when the page is shown.
    if (!dialogOpen && (!focus || (focus != this && !isAncestorOf(focus) && focus->window() == window()))) {
        m_folders->focusList();
    }
}

// Runs once while the bar is built and again at each theme change, so whatever depends on the
// theme has to be set here and not in buildTopBar. In the user button's style the focus border of
// 2 px takes 2 px off the padding on each side (4 to 2, 10 to 8), so the button keeps its size
// when it gets the focus.
void MainScreen::applyTopBarColours()
{
    const ThemeColors& colors = Theme::instance().colors();
    QPalette palette = m_topBar->palette();
    palette.setColor(QPalette::Window, colors.topBar);
    m_topBar->setPalette(palette);
    // White at 40 of 255, about 16 % opaque. HexArgb writes it as #28ffffff; the default name
    // format would drop the alpha and give a solid white hover.
    const QColor hover = QColor(255, 255, 255, 40);
    // The user name is white on the bar in both themes, and so is the focus ring there.
    m_userButton->setStyleSheet(
        QStringLiteral("QPushButton#userButton { background: transparent; color: #FFFFFF; border: none;"
                       " border-radius: 6px; padding: 4px 10px; font-weight: 600; min-height: 0; }"
                       "QPushButton#userButton:hover { background: %1; }"
                       "QPushButton#userButton:focus { border: 2px solid #FFFFFF; padding: 2px 8px; }")
            .arg(hover.name(QColor::HexArgb)));
    // No padding trick is needed here: the buttons are fixed at 34 px, and a 2 px border leaves 30
    // px for the 22 px icon.
    const QString toolStyle =
        QStringLiteral("QToolButton { background: transparent; border: none; border-radius: 6px; }"
                       "QToolButton:hover { background: %1; }"
                       "QToolButton:focus { border: 2px solid #FFFFFF; }")
            .arg(hover.name(QColor::HexArgb));
    // A theme that sets no valid colour for the bar's symbols gets white ones.
    const QColor symbol = colors.onTopBar.isValid() ? colors.onTopBar : QColor(Qt::white);
    const std::pair<QToolButton*, char16_t> buttons[] = {
        {m_settingsButton, Glyph::Settings}, {m_syncButton, Glyph::Sync}, {m_helpButton, Glyph::Help}};
    for (const auto& [button, glyph] : buttons) {
        button->setStyleSheet(toolStyle);
        // The colour goes into the icon when it is made, so a new theme needs new icons.
        button->setIcon(Glyphs::icon(glyph, symbol, 22));
    }
    // A pill on the bar: the cloud_off glyph and "offline", white in both themes.
    m_offlineLabel->setStyleSheet(
        QStringLiteral("QLabel#offlineLabel { background: rgba(0, 0, 0, 70); color: #FFFFFF;"
                       " border-radius: 11px; padding: 2px 10px; font-weight: 600; }"));
    // The translated word is escaped because the label reads its text as HTML. All three values go
    // into one arg call, which replaces the markers in a single pass, so a percent sign in the
    // word is not taken for a marker.
    m_offlineLabel->setText(
        QStringLiteral("<span style=\"font-family:'%1'; font-size:15px\">%2</span>&nbsp;%3")
            .arg(Glyphs::font(15).family(), Glyphs::text(Glyph::CloudOff),
                 translate(LocaleKey::Offline).toHtmlEscaped()));
}

void MainScreen::showOfflineState()
{
    // The label is hidden, not emptied, while online; its text is set by applyTopBarColours in
    // either case.
    m_offlineLabel->setVisible(AppState::instance().offline());
}

// The handlers live as long as their Subscription objects in m_subscriptions; clearing that list
// ends them all. A new event of this page belongs in the same list, or it would go on after
// closeScreen.
void MainScreen::subscribe()
{
    auto& bus = EventBus::instance();
    m_subscriptions.push_back(bus.subscribe<BusyNotice>(this, [](const BusyNotice& event) {
        // Without a toast layer the progress text goes through the general feedback sink.
        if (ToastLayer* layer = Feedback::toastLayer()) {
            layer->progressToastWithoutEntrance(event.text);
        } else {
            Feedback::sink().progressToast(event.text);
        }
    }));
    m_subscriptions.push_back(bus.subscribe<DoneNotice>(this, [](const DoneNotice& event) {
        if (event.failed) {
            Feedback::sink().errorToast(event.text);
        } else {
            Feedback::sink().successToast(event.text);
        }
    }));
    m_subscriptions.push_back(
        bus.subscribe<OfflineChanged>(this, [this](const OfflineChanged&) { showOfflineState(); }));
    m_subscriptions.push_back(bus.subscribe<Locked>(this, [this](const Locked&) { onLocked(); }));
    // A log-out goes straight to closeScreen; the view values are cleared by the program-wide
    // subscription of forgetViewStateAtLogOut.
    m_subscriptions.push_back(bus.subscribe<LoggedOut>(this, [this](const LoggedOut&) { closeScreen(); }));
}

// The one entry point for the button, the timer, the network's return and the opening of the page.
void MainScreen::requestSync()
{
    guardedCall(QStringLiteral("sync"), [] { SyncTrigger::startSync(); });
}

void MainScreen::openHelp()
{
    guardedCall(QStringLiteral("help"), [] {
        const auto info = AppState::instance().versionInfo();
        // Without version information, or without a usable address in it, the help button does
        // nothing.
        if (!info) {
            return;
        }
        // Only an absolute http(s) address from the server is handed on.
        const std::optional<QUrl> address = info->openableHelpUrl();
        if (!address) {
            return;
        }
        if (urlOpener()) {
            urlOpener()(*address);
        } else {
            QDesktopServices::openUrl(*address);
        }
    });
}

// The view values are left alone here, so the same user finds the folder and list again after
// unlocking. The user is cleared before closeScreen, so receivers of closed() already see no
// current user.
void MainScreen::onLocked()
{
    guardedCall(QStringLiteral("lock"), [] { TemporaryFolder::empty(); });
    AppState::instance().setCurrentUser(std::nullopt);
    closeScreen();
}

void MainScreen::closeScreen()
{
    // Both a lock and a log-out lead here; the flag makes sure that closed() is sent and the page
    // removed only once.
    if (m_closed) {
        return;
    }
    m_closed = true;
    m_syncTimer.stop();
    m_subscriptions.clear();
    // The columns hold subscriptions of their own, which clearing this page's list doesn't end.
    m_folders->stopListening();
    m_items->stopListening();
    // Sent while the page is still in its stack, so receivers can still look it up there.
    Q_EMIT closed();
    if (PageStack* stack = PageStack::of(this)) {
        // Removal comes last, because the stack may let go of the page and no member should be
        // used after that. A page in no stack only sends the signal.
        stack->removePage(this);
    }
}

} // namespace kavira
