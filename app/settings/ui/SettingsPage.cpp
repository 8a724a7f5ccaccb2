/*
 * Builds the settings list with its rows for synchronisation, default colour, export and version,
 * and connects them to the code that does the work. A tap publishes an event or starts a guarded
 * coroutine; outcomes come back through the event bus or the shared default colour. Colour and
 * theme changes both end in applyTheme(), which redraws the page from its current state. The
 * export and colour coroutines are free functions that use no page members, so they can go on
 * after the page has closed.
 */
#include "settings/ui/SettingsPage.h"

#include "export/ui/ExportDialog.h"
#include "screens/vault/ColourPickerDialog.h"
#include "screens/vault/SplitLayout.h"
#include "session/FeedbackSink.h"
#include "shell/Events.h"
#include "shell/LocaleKeys.h"
#include "shell/TextTable.h"
#include "shell/ui/EmptyPane.h"
#include "shell/ui/Feedback.h"
#include "shell/ui/Glyphs.h"
#include "shell/ui/Guarded.h"
#include "shell/ui/PageStack.h"
#include "shell/ui/Theme.h"
#include "store/DefaultColor.h"
#include "store/SettingsRepository.h"
#include "store/SyncTrigger.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kavira {

namespace {

// Kept for the process rather than in a page, so a running export still finds it after its page is
// gone. It starts empty, which selects the desktop's own handler.
CsvExporter::DirectoryOpener& directoryOpener()
{
    static CsvExporter::DirectoryOpener opener;
    return opener;
}

// Shared by all settings pages: one that is opened during an export sees that export as running.
bool& exporting()
{
    static bool running = false;
    return running;
}

// The window's toasts as they are when a message comes: an export outlives the page that started it.
class WindowFeedback : public FeedbackSink
{
public:
    void errorToast(const QString& message) override { Feedback::sink().errorToast(message); }
    void successToast(const QString& message) override { Feedback::sink().successToast(message); }
    void progressToast(const QString& message) override { Feedback::sink().progressToast(message); }
};

QCoro::Task<void> runExport()
{
    // The options carry only the address of this object, so it has to outlast the export; static
    // storage ensures that.
    static WindowFeedback feedback;
    // A QCoro task starts running as soon as it is called, so the flag is already set when
    // startExport() passes the task on, and a second tap is refused from then on.
    exporting() = true;
    CsvExporter::Options options;
    options.feedback = &feedback;
    options.openDirectory = [](const QUrl& directory) {
        // Looked up when the folder is about to be opened, not when the export starts, so an
        // opener set in between is the one used.
        if (directoryOpener()) {
            directoryOpener()(directory);
        } else {
            QDesktopServices::openUrl(directory);
        }
    };
    auto exportingTask = CsvExporter::exportAllItems(options);
    co_await exportingTask;
    exporting() = false;
}

// The picker on the current default colour; what it gives (the same colour when cancelled) is
// stored and becomes the shared default colour, also when the page has closed meanwhile.
QCoro::Task<void> chooseDefaultColour(QPointer<QWidget> host)
{
    // fromRgba() keeps the alpha channel, which the QColor constructor taking a QRgb would drop.
    // The rgba() call below keeps it on the way back to storage.
    const QColor initial = QColor::fromRgba(DefaultColor::instance().value());
    auto picking = ColourPickerDialog::pick(host, translate(LocaleKey::SelectColor), initial);
    const QColor chosen = co_await picking;
    auto saving = SettingsRepository::saveDefaultColor(chosen.rgba());
    co_await saving;
}

// A row of the list: the symbol, the title, and room for a trailing part. A row that does something
// when tapped is a button; the others are plain rows.
QWidget* makeRow(QWidget* parent, bool tappable, const QString& title, QLabel** symbol, QHBoxLayout** layout)
{
    // The cast gives both branches one type. Callers that pass true for tappable rely on this
    // choice when they cast the result back to QPushButton.
    QWidget* row = tappable ? static_cast<QWidget*>(new QPushButton(parent)) : new QWidget(parent);
    row->setObjectName(QStringLiteral("settingsRow"));
    row->setAttribute(Qt::WA_StyledBackground);
    row->setFixedHeight(SettingsPage::kRowHeight);
    row->setAccessibleName(title);
    if (tappable) {
        row->setCursor(Qt::PointingHandCursor);
    }
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 0, 12, 0);
    line->setSpacing(14);
    *symbol = new QLabel(row);
    (*symbol)->setFixedSize(24, 24);
    (*symbol)->setAttribute(Qt::WA_TransparentForMouseEvents);
    (*symbol)->setAccessibleName(title);
    line->addWidget(*symbol);
    auto* text = new QLabel(title, row);
    text->setObjectName(QStringLiteral("settingsRowTitle"));
    // Shows the title literally; by default a label would treat text that looks like markup as
    // rich text.
    text->setTextFormat(Qt::PlainText);
    // Mouse events pass through the label to the row, so a tap on the text counts as a tap on the
    // row.
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The stretch gives the title all the spare width, so a widget the caller adds to the layout
    // later ends up at the right edge.
    line->addWidget(text, 1);
    *layout = line;
    return row;
}

// With its transparency: a stored colour that cannot be read shows as an empty square.
QString cssColour(const QColor& colour)
{
    // A Qt style sheet takes alpha as a whole number up to 255, so 128 is about half transparent
    // and 0 shows nothing of the colour.
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

} // namespace

SettingsPage::SettingsPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("settingsPage"));
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("settingsBar"));
    m_bar->setFixedHeight(42);
    m_bar->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(m_bar);
    row->setContentsMargins(8, 0, 8, 0);
    m_back = new QToolButton(m_bar);
    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setFixedSize(34, 34);
    m_back->setIconSize(QSize(22, 22));
    m_back->setCursor(Qt::PointingHandCursor);
    m_back->setToolTip(translate(LocaleKey::Close));
    m_back->setAccessibleName(translate(LocaleKey::Close));
    connect(m_back, &QToolButton::clicked, this, &SettingsPage::closePage);
    row->addWidget(m_back);
    auto* title = new QLabel(translate(LocaleKey::Setting), m_bar);
    title->setObjectName(QStringLiteral("settingsTitle"));
    row->addWidget(title);
    row->addStretch(1);
    column->addWidget(m_bar);

    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("settingsList"));
    m_list->setAttribute(Qt::WA_StyledBackground);
    m_list->setAccessibleName(translate(LocaleKey::Setting));
    auto* rows = new QVBoxLayout(m_list);
    rows->setContentsMargins(0, 8, 0, 8);
    rows->setSpacing(0);
    // Each makeRow() call overwrites both pointers, so they have to be used before the next row is
    // made.
    QLabel* symbol = nullptr;
    QHBoxLayout* line = nullptr;

    m_syncRow =
        static_cast<QPushButton*>(makeRow(m_list, true, translate(LocaleKey::SyncVault), &symbol, &line));
    // Only the label and its glyph are recorded here. The picture is drawn in applyTheme(),
    // because its colour depends on the theme.
    m_symbols.append({symbol, Glyph::Sync});
    // The press only publishes the request; the handler registered in subscribe() starts the work,
    // so a request published elsewhere while the page is open takes the same path.
    connect(m_syncRow, &QPushButton::clicked, this, [] { EventBus::instance().publish(SyncRequested{}); });
    rows->addWidget(m_syncRow);

    QWidget* colourRow = makeRow(m_list, false, translate(LocaleKey::DefaultColor), &symbol, &line);
    m_symbols.append({symbol, Glyph::Palette});
    m_colourSquare = new QToolButton(colourRow);
    m_colourSquare->setObjectName(QStringLiteral("colourSquare"));
    m_colourSquare->setFixedSize(kSwatchSide, kSwatchSide);
    m_colourSquare->setCursor(Qt::PointingHandCursor);
    m_colourSquare->setToolTip(translate(LocaleKey::SelectColor));
    m_colourSquare->setAccessibleName(translate(LocaleKey::DefaultColor));
    connect(m_colourSquare, &QToolButton::clicked, this,
            [this] { startGuarded(QStringLiteral("settings"), chooseDefaultColour(this)); });
    line->addWidget(m_colourSquare);
    rows->addWidget(colourRow);

    m_exportRow = static_cast<QPushButton*>(
        makeRow(m_list, true, translate(LocaleKey::ExportTextData), &symbol, &line));
    m_symbols.append({symbol, Glyph::Description});
    connect(m_exportRow, &QPushButton::clicked, this, &SettingsPage::startExport);
    rows->addWidget(m_exportRow);

    QWidget* versionRow = makeRow(m_list, false, translate(LocaleKey::Version), &symbol, &line);
    m_symbols.append({symbol, Glyph::Info});
    // Fixed: the version check's answer is about the newest release, not this one.
    m_versionLabel = new QLabel(kVersion, versionRow);
    m_versionLabel->setObjectName(QStringLiteral("versionText"));
    line->addWidget(m_versionLabel);
    // Replaces the name set by makeRow(), which was the title alone, so that a screen reader gets
    // the title and the number together.
    versionRow->setAccessibleName(translate(LocaleKey::Version) + QLatin1Char(' ') + kVersion);
    rows->addWidget(versionRow);
    rows->addStretch(1);

    m_split = new SplitLayout(m_list, new EmptyPane, kSplitThreshold, kListWidth, this);
    m_split->setHandleName(translate(LocaleKey::Setting));
    column->addWidget(m_split, 1);

    // Has to come after the bar and the rows are built: showColour() calls applyTheme(), which
    // uses m_back and the recorded symbols.
    showColour(DefaultColor::instance().value());
    // Keeps the square in step with the shared colour; the click handler does not repaint it
    // itself.
    connect(&DefaultColor::instance(), &DefaultColor::changed, this, &SettingsPage::showColour);
    applyTheme();
    connect(&Theme::instance(), &Theme::changed, this, &SettingsPage::applyTheme);
    subscribe();
}

SettingsPage::~SettingsPage() = default;

// An empty opener brings back the desktop's handler, since runExport() tests for one before
// calling it.
void SettingsPage::setDirectoryOpener(CsvExporter::DirectoryOpener opener)
{
    directoryOpener() = std::move(opener);
}

bool SettingsPage::exportRunning()
{
    return exporting();
}

// Every subscription is kept in m_subscriptions so that cancelSubscriptions() can end it before
// the page leaves the stack.
void SettingsPage::subscribe()
{
    EventBus& bus = EventBus::instance();
    m_subscriptions.push_back(bus.subscribe<BusyNotice>(
        this, [](const BusyNotice& event) { Feedback::sink().progressToast(event.text); }));
    m_subscriptions.push_back(bus.subscribe<DoneNotice>(
        this, [](const DoneNotice& event) { Feedback::sink().successToast(event.text); }));
    // A synchronisation already running (or no network) makes the request do nothing, so quick
    // presses start one pass.
    m_subscriptions.push_back(bus.subscribe<SyncRequested>(this, [](const SyncRequested&) {
        guardedCall(QStringLiteral("sync"), [] { SyncTrigger::startSync(); });
    }));
    // The dialog belongs to this page. Once the page has closed, this subscription is cancelled
    // and a finishing export opens no dialog from here.
    m_subscriptions.push_back(bus.subscribe<ExportFinished>(
        this, [this](const ExportFinished& event) { ExportDialog::open(this, event.filePath); }));
    // closePage() then runs inside the handler and cancels the very subscription whose event is
    // being delivered.
    m_subscriptions.push_back(bus.subscribe<Locked>(this, [this](const Locked&) { closePage(); }));
    m_subscriptions.push_back(bus.subscribe<LoggedOut>(this, [this](const LoggedOut&) { closePage(); }));
}

void SettingsPage::cancelSubscriptions()
{
    for (Subscription& subscription : m_subscriptions) {
        subscription.cancel();
    }
}

// Subscriptions end first, so no event is handled by a page that has left the stack. A page that
// is in no stack stays where it is but no longer reacts to the bus.
void SettingsPage::closePage()
{
    cancelSubscriptions();
    if (PageStack* stack = PageStack::of(this)) {
        stack->removePage(this);
    }
}

void SettingsPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The flag is set before the load starts, so hiding and showing the page again does not start
    // a second load, even while the first is still pending.
    if (!m_colourLoaded) {
        // The vault's stored colour, read when the list is first shown.
        m_colourLoaded = true;
        startGuarded(QStringLiteral("settings"), SettingsRepository::loadDefaultColor());
    }
}

void SettingsPage::startExport()
{
    // One export at a time: a second tap while the file is written would only write it again.
    if (exporting()) {
        return;
    }
    startGuarded(QStringLiteral("export"), runExport());
}

// The square's colour is part of the page's style sheet, so a new colour means building the whole
// sheet again.
void SettingsPage::showColour(quint32 argb)
{
    m_shownColour = QColor::fromRgba(argb);
    applyTheme();
}

// Works from the current theme and m_shownColour alone, so it can be run again whenever either
// changes.
void SettingsPage::applyTheme()
{
    const ThemeColors& colors = Theme::instance().colors();
    const QColor background = colors.dark ? colors.surface : QColor::fromRgba(kLightBackground);
    // The arguments fill %1 to %8 in order, and some serve several rules: %3 colours both the
    // title and the back button's focus border. One arg() call replaces them all at once, so
    // inserted text is not searched for placeholders. name() yields a colour without its alpha,
    // which is why the selection and the shown colour go through cssColour() instead. The 56px
    // limits in the row rule act beside the fixed height from makeRow(), so change the two
    // together.
    setStyleSheet(QStringLiteral(
                      "QWidget#settingsPage, QWidget#settingsList { background: %1; }"
                      "QWidget#settingsBar { background: %2; }"
                      "QLabel#settingsTitle { color: %3; font-size: 16px; font-weight: 600; }"
                      "QToolButton#backButton { background: transparent; border: none; }"
                      "QToolButton#backButton:hover { background: rgba(255, 255, 255, 40); }"
                      "QToolButton#backButton:focus { border: 2px solid %3; }"
                      "QWidget#settingsRow, QPushButton#settingsRow { background: transparent; border: none; "
                      "border-radius: 0; text-align: left; padding: 0; min-height: 56px; max-height: 56px; }"
                      "QPushButton#settingsRow:hover { background: %4; }"
                      "QPushButton#settingsRow:focus { border: 2px solid %5; }"
                      "QLabel#settingsRowTitle, QLabel#versionText { color: %6; font-size: 15px; }"
                      "QToolButton#colourSquare { background: %7; border: 1px solid %8; border-radius: 4px; }"
                      "QToolButton#colourSquare:focus { border: 2px solid %5; }")
                      .arg(background.name(), colors.topBar.name(), colors.onTopBar.name(),
                           cssColour(colors.selection), colors.focusRing.name(), colors.onSurface.name(),
                           cssColour(m_shownColour), colors.outline.name()));
    // Glyphs are drawn in a given colour and the style sheet does not recolour them, so the back
    // icon and the row symbols are made anew on each call.
    m_back->setIcon(Glyphs::icon(Glyph::ArrowBack, colors.onTopBar, 22));
    for (const auto& [label, glyph] : m_symbols) {
        label->setPixmap(Glyphs::pixmap(glyph, colors.primary, 24));
    }
}

} // namespace kavira
