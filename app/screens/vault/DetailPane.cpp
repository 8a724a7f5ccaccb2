/*
 * Displays the entry selected in VaultViewState with its folder, password strength, voice note and
 * picture, and carries out the buttons and keys that act on it. A new selection or a sync of the
 * shown entry goes through loadIfChanged and startLoad to load, a coroutine that gathers
 * everything in local variables before it writes the members and has showItem build fresh widgets.
 * A ticket counter makes an overtaken load drop out. Each load starts with a new player, whose
 * state is kept in members so that a rebuilt card can show it. The copy and link actions read the
 * stored entry, not the displayed text.
 */
#include "screens/vault/DetailPane.h"

#include "attachments/AttachmentKind.h"
#include "attachments/AttachmentStore.h"
#include "attachments/TemporaryFolder.h"
#include "attachments/ui/VoiceNotePlayer.h"
#include "protect/PasswordStrength.h"
#include "screens/vault/AudioRow.h"
#include "screens/vault/DeleteItemDialog.h"
#include "screens/vault/DetailGlyphs.h"
#include "screens/vault/FolderBadge.h"
#include "screens/vault/GlyphButton.h"
#include "screens/vault/ItemBadge.h"
#include "screens/vault/OtherRow.h"
#include "screens/vault/PictureRow.h"
#include "screens/vault/RowLabel.h"
#include "screens/vault/StrengthBar.h"
#include "screens/vault/VaultKeys.h"
#include "screens/vault/VaultViewState.h"
#include "server/WebAddress.h"
#include "shell/TextTable.h"
#include "shell/ui/EmptyPane.h"
#include "shell/ui/Feedback.h"
#include "shell/ui/Glyphs.h"
#include "shell/ui/Guarded.h"
#include "shell/ui/OverlayDialog.h"
#include "shell/ui/SecretClipboard.h"
#include "store/FolderRepository.h"
#include "store/ItemRepository.h"
#include "store/RecordStatus.h"

#include <QApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <stdexcept>

namespace kavira {

namespace {

// One opener shared by all panes. While it is empty, openLink uses the desktop's own handler.
DetailPane::LinkOpener& linkOpener()
{
    static DetailPane::LinkOpener opener;
    return opener;
}

QString text(const std::optional<QString>& value)
{
    return value.value_or(QString());
}

// The width is fixed at size + 6, so 28 px for the default 22: glyphs of different widths then
// take equal space and the texts beside them line up.
QLabel* glyphLabel(char16_t glyph, QWidget* parent, int size = 22)
{
    auto* label = new QLabel(Glyphs::text(glyph), parent);
    label->setFont(Glyphs::font(size));
    label->setStyleSheet(QStringLiteral("color: #2196F3;"));
    label->setFixedWidth(size + 6);
    return label;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setObjectName(QStringLiteral("divider"));
    return line;
}

// Text that wraps also inside long words (a link, a free text without spaces): a zero-width space
// after every character of a run longer than kLongRun lets the label break it anywhere, while
// ordinary words stay whole. Copying uses the stored value, not this.
QString breakable(const QString& value)
{
    constexpr qsizetype kLongRun = 24;
    QString result;
    // Enough for the worst case, in which each character is followed by a break mark.
    result.reserve(value.size() * 2);
    qsizetype runStart = 0;
    // Runs one step past the last character, so that the end of the text closes the last run just
    // as a space would. The index test below comes first and keeps value.at from being read there.
    for (qsizetype i = 0; i <= value.size(); ++i) {
        if (i < value.size() && !value.at(i).isSpace()) {
            continue;
        }
        const QStringView run = QStringView(value).mid(runStart, i - runStart);
        // A run of exactly 24 stays as it is; one of 25 plain letters gets 25 marks and becomes 50
        // characters long.
        if (run.size() > kLongRun) {
            for (qsizetype j = 0; j < run.size(); ++j) {
                result += run.at(j);
                // No mark goes between the two halves of a surrogate pair, which would break the
                // character apart. A high surrogate at the very end of the run has no partner and
                // gets its mark.
                if (!(run.at(j).isHighSurrogate() && j + 1 < run.size())) {
                    result += QChar(0x200B);
                }
            }
        } else {
            result += run;
        }
        // The space that ended the run is copied unchanged; at the end of the text there is none.
        if (i < value.size()) {
            result += value.at(i);
        }
        runStart = i + 1;
    }
    return result;
}

// The text selected in the focused widget, when there is one (Ctrl+C then copies it, not the
// password).
bool focusHasSelection()
{
    // May be null when nothing has the focus; both casts then give null and the answer is false.
    QWidget* focus = QApplication::focusWidget();
    if (auto* edit = qobject_cast<QLineEdit*>(focus)) {
        return edit->hasSelectedText();
    }
    if (auto* label = qobject_cast<QLabel*>(focus)) {
        return label->hasSelectedText();
    }
    return false;
}

} // namespace

// Takes effect for all panes. An empty function brings back the desktop's handler.
void DetailPane::setLinkOpener(LinkOpener opener)
{
    linkOpener() = std::move(opener);
}

DetailPane::DetailPane(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("detailPane"));
    m_stack = new QStackedLayout(this);
    m_empty = new EmptyPane(this);
    m_stack->addWidget(m_empty);
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("detailContent"));
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(16, 12, 16, 16);
    m_stack->addWidget(m_content);
    m_stack->setCurrentWidget(m_empty);

    m_syncSubscription =
        EventBus::instance().subscribe<ItemsUpdatedBySync>(this, [this](const ItemsUpdatedBySync& event) {
            if (m_item && m_item->guid && event.guids.contains(*m_item->guid)) {
                // The id is unchanged after a sync, so loadIfChanged would return early.
                // Forgetting the loaded id forces a fresh read.
                m_loadedId.reset();
                loadIfChanged();
            }
        });
    connect(&VaultViewState::instance(), &VaultViewState::selectedItemIdChanged, this,
            &DetailPane::loadIfChanged);
    bindKeys();
    // Picks up a selection made before the pane existed, for which no signal will come. It stays
    // last because loading relies on the widgets created above.
    loadIfChanged();
}

// The subscription ends first, so that no event reaches a pane being torn down. The player is
// released and deleted here and not left to the QObject child cleanup, which runs after the pane's
// own members are gone.
DetailPane::~DetailPane()
{
    m_syncSubscription.cancel();
    if (m_player) {
        m_player->release();
        delete m_player;
    }
}

// Asks the stack and not m_item: showItem shows the empty pane when the folder is missing,
// although m_item is set.
bool DetailPane::showsEntry() const
{
    return m_stack->currentWidget() == m_content;
}

// The mask has one asterisk per UTF-16 unit, so an 8-letter password shows as 8 asterisks. Without
// an entry the result is empty.
QString DetailPane::passwordDisplay() const
{
    const QString password = m_item ? text(m_item->password) : QString();
    return m_passwordVisible ? password : QString(password.size(), QLatin1Char('*'));
}

void DetailPane::loadIfChanged()
{
    const qint64 id = VaultViewState::instance().selectedItemId();
    if (m_loadedId == id) {
        return;
    }
    // Recorded before the load starts, so repeated signals for the same id do not start a second
    // one while the first is still waiting.
    m_loadedId = id;
    // -1 is no selection: nothing is loaded and the pane's contents are left as they are.
    if (id == -1) {
        return;
    }
    startLoad(id);
}

void DetailPane::startLoad(qint64 id)
{
    // Comes before the load so that playback of the previous entry ends at once and its player no
    // longer uses the recording file, which load may replace or remove.
    newPlayer();
    // Each load takes a ticket; one that finds a newer ticket after a wait was overtaken by a newer
    // selection and drops what it read, so a slow earlier load never decides what is shown.
    const quint64 ticket = ++m_loadTicket;
    startGuarded(QStringLiteral("Detail"), load(QPointer<DetailPane>(this), id, ticket));
}

void DetailPane::newPlayer()
{
    if (m_player) {
        m_player->release();
        // Deleted later and not at once, since this may run while a signal of the old player is
        // still being handled.
        m_player->deleteLater();
    }
    m_player = new VoiceNotePlayer(this);
    // Set after the release, so that a state reported during it cannot be left behind as the state
    // of the new player.
    m_playback = PlaybackState::Stop;
    connect(m_player, &VoiceNotePlayer::stateChanged, this,
            [this](VoiceNotePlayer::State state) { onPlayerState(static_cast<int>(state)); });
    VoiceNotePlayer* player = m_player;
    connect(m_player, &VoiceNotePlayer::lengthKnown, this, [this, player](qint64 milliseconds) {
        // The old player lives on until the event loop deletes it and may still report a length;
        // comparing the captured pointer drops such a report.
        if (player != m_player) {
            return;
        }
        // Kept in a member as well, because the length may arrive before the card is built, and
        // buildCard then hands it to the new row.
        m_lengthText = AudioRow::lengthTextFor(milliseconds);
        if (m_audioRow) {
            m_audioRow->setLengthText(m_lengthText);
        }
    });
}

// Static, with the pane in a QPointer, because the pane can be destroyed during any of the waits.
// Members are written only after the last wait, so the pane never mixes parts of two entries.
QCoro::Task<void> DetailPane::load(QPointer<DetailPane> self, qint64 id, quint64 ticket)
{
    // Has to be asked after each co_await and before self is used. The null test comes first, as
    // the ticket can only be read from a living pane.
    const auto current = [&self, ticket] { return self && self->m_loadTicket == ticket; };

    auto itemTask = ItemRepository::getItem(id);
    std::optional<VaultItem> item = co_await itemTask;
    // An entry that was not found ends the load without touching the pane or emitting loaded.
    if (!current() || !item) {
        co_return;
    }
    const VaultItem entry = *item;
    auto folderTask = FolderRepository::getFolder(entry.folderId.value_or(0));
    std::optional<Folder> folder = co_await folderTask;
    if (!current()) {
        co_return;
    }
    std::optional<QByteArray> picture;
    // Attachments are looked up by guid, so an entry that is flagged as having one but lacks a
    // guid is treated as having none.
    if (entry.isImage != 0 && entry.guid) {
        auto pictureTask = AttachmentStore::readAttachment(*entry.guid, AttachmentKind::Picture);
        picture = co_await pictureTask;
        if (!current()) {
            co_return;
        }
    }
    bool voiceNote = false;
    if (entry.isAudio != 0 && entry.guid) {
        auto exportTask = AttachmentStore::exportVoiceNote(*entry.guid);
        voiceNote = co_await exportTask;
        if (!current()) {
            co_return;
        }
    } else {
        // The recording path takes no entry as argument and is the same for each of them, so the
        // file of an earlier entry is removed when this one has no voice note.
        QFile::remove(TemporaryFolder::recordingPath());
    }

    // Each completed load hides the password again, also when the same entry is read anew after a
    // sync.
    self->m_passwordVisible = false;
    self->m_item = entry;
    self->m_strength = PasswordStrength::estimate(text(entry.password));
    self->m_folder = folder;
    self->m_picture = picture;
    self->m_hasVoiceNote = voiceNote;
    // Cleared before setSource, whose lengthKnown signal may fill it in again; clearing it
    // afterwards could lose that length.
    self->m_lengthText.reset();
    self->m_recordingPath = TemporaryFolder::recordingPath();
    if (voiceNote) {
        // m_player is the one startLoad made for this load: any newer player would have come with
        // a newer ticket, and the load would have ended above.
        self->m_player->setSource(self->m_recordingPath);
        // The length may be known at once; otherwise the lengthKnown connection in newPlayer
        // supplies it later.
        if (const auto length = self->m_player->lengthMs()) {
            self->m_lengthText = AudioRow::lengthTextFor(*length);
        }
    }
    self->showItem();
    Q_EMIT self->loaded();
}

// Replaces header, card and button bar as a whole from the members, so no widget keeps anything of
// the previous entry. The build functions read m_item and m_folder without a check and depend on
// the test here.
void DetailPane::showItem()
{
    if (!m_item || !m_folder) {
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    auto* column = static_cast<QVBoxLayout*>(m_content->layout());
    for (QWidget* old : {m_header, static_cast<QWidget*>(m_scroll), m_buttons}) {
        if (old) {
            // Out of the pane at once (the new card takes its place now), deleted once the event
            // that got here has been handled.
            column->removeWidget(old);
            old->hide();
            old->setParent(nullptr);
            old->deleteLater();
        }
    }
    m_header = buildHeader();
    column->addWidget(m_header);
    m_scroll = new QScrollArea(m_content);
    m_scroll->setObjectName(QStringLiteral("detailScroll"));
    // The controls of the card take the keyboard (a focused one is scrolled into view); the
    // scroll area is no nameless stop of its own.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidget(buildCard());
    column->addWidget(m_scroll, 1);
    m_buttons = buildButtons();
    column->addWidget(m_buttons);
    m_stack->setCurrentWidget(m_content);
    // The new label gets its real width only when the layout has run, so the shortening waits for
    // the next turn of the event loop.
    QTimer::singleShot(0, this, &DetailPane::elideTitle);
}

void DetailPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    elideTitle();
}

// Starts from the full name each time and not from the label's text, so a pane that grows wider
// gets its letters back.
void DetailPane::elideTitle()
{
    if (m_headerTitle && m_item) {
        // A long title ends in "..." rather than being cut at the pane's edge.
        const QString full = QStringLiteral(" ") + text(m_item->name);
        m_headerTitle->setText(
            m_headerTitle->fontMetrics().elidedText(full, Qt::ElideRight, m_headerTitle->width()));
    }
}

QWidget* DetailPane::buildHeader()
{
    auto* header = new QWidget(m_content);
    header->setObjectName(QStringLiteral("detailHeader"));
    auto* line = new QHBoxLayout(header);
    line->setContentsMargins(0, 0, 0, 8);
    if (m_item->status == static_cast<int>(RecordStatus::Trashed)) {
        auto* trash = glyphLabel(DetailGlyph::Trash, header, 30);
        trash->setObjectName(QStringLiteral("trashGlyph"));
        trash->setFixedWidth(34);
        line->addWidget(trash);
        auto* trashText = new QLabel(
            QStringLiteral(" ") + translate(QStringLiteral("trash")) + QStringLiteral("  -  "), header);
        trashText->setObjectName(QStringLiteral("trashText"));
        line->addWidget(trashText);
    }
    line->addWidget(
        new FolderBadge(m_folder->id, m_folder->color, m_folder->icon, FolderBadge::Size::Small, header));
    auto* folderName =
        new QLabel(QStringLiteral(" ") + text(m_folder->name) + QStringLiteral("  /  "), header);
    folderName->setObjectName(QStringLiteral("folderName"));
    // Names are free text: left on automatic, the label would render something like "<b>" as
    // markup instead of showing it.
    folderName->setTextFormat(Qt::PlainText);
    line->addWidget(folderName);
    line->addWidget(new ItemBadge(m_item->color, m_item->icon, ItemBadge::Size::Small, header));
    auto* title = new QLabel(QStringLiteral(" ") + text(m_item->name), header);
    title->setObjectName(QStringLiteral("headerTitle"));
    title->setTextFormat(Qt::PlainText);
    QFont font = title->font();
    font.setPointSize(16);
    font.setWeight(QFont::Medium);
    title->setFont(font);
    // A long title is cut rather than widening the pane.
    title->setMinimumWidth(40);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The label may show a shortened title, so the tooltip carries the whole one.
    title->setToolTip(text(m_item->name));
    m_headerTitle = title;
    line->addWidget(title, 1);
    return header;
}

// Builds the rows from top to bottom and points the members for the password value, toggle,
// strength bar, audio row and picture row at the new widgets, replacing pointers into the old
// card.
QWidget* DetailPane::buildCard()
{
    // Created without a parent, because QScrollArea::setWidget in showItem takes ownership.
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("detailCard"));
    card->setFrameShape(QFrame::StyledPanel);
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(16, 12, 16, 16);

    // One row: the glyph, the label over the value, then the buttons.
    const auto fieldRow = [card, rows](const QString& name, char16_t glyph, const QString& labelKey,
                                       const QString& value, QList<QWidget*> buttons) {
        auto* row = new QWidget(card);
        row->setObjectName(name);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->addWidget(glyphLabel(glyph, row), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->addWidget(rowLabel(labelKey, row));
        auto* valueLabel = new QLabel(breakable(value), row);
        valueLabel->setObjectName(QStringLiteral("value"));
        valueLabel->setTextFormat(Qt::PlainText);
        valueLabel->setWordWrap(true);
        // Selectable text also lets the label take the focus on a click, which focusHasSelection
        // depends on to find a selection in the card.
        valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        valueLabel->setAccessibleName(translate(labelKey));
        texts->addWidget(valueLabel);
        line->addLayout(texts, 1);
        for (QWidget* button : buttons) {
            // The buttons were made without a parent; from here on the row owns them and they go
            // away with it.
            button->setParent(row);
            line->addWidget(button, 0, Qt::AlignVCenter);
        }
        rows->addWidget(row);
        return std::make_pair(row, valueLabel);
    };
    const auto copyButton = [this](const QString& name, void (DetailPane::*copy)()) {
        auto* button = new GlyphButton(DetailGlyph::Copy, translate(QStringLiteral("copy")));
        button->setObjectName(name);
        connect(button, &QToolButton::clicked, this, copy);
        return button;
    };

    const QString title = text(m_item->name);
    const QString login = text(m_item->loginName);
    const QString password = text(m_item->password);
    const QString link = text(m_item->url);

    // The buttons of an empty field are left out (not disabled): there is nothing to copy.
    QList<QWidget*> titleButtons;
    if (!title.isEmpty()) {
        titleButtons << copyButton(QStringLiteral("copyTitle"), &DetailPane::copyTitle);
    }
    fieldRow(QStringLiteral("titleRow"), DetailGlyph::Title, QStringLiteral("title"), title, titleButtons);

    QList<QWidget*> loginButtons;
    if (!login.isEmpty()) {
        loginButtons << copyButton(QStringLiteral("copyLogin"), &DetailPane::copyLogin);
    }
    fieldRow(QStringLiteral("loginRow"), DetailGlyph::Login, QStringLiteral("login_name"), login,
             loginButtons);

    QList<QWidget*> passwordButtons;
    // The earlier toggle belonged to the old card. It must not be kept when this password is empty
    // and no new one is made, as refreshPassword only tests for null.
    m_passwordToggle = nullptr;
    if (!password.isEmpty()) {
        m_passwordToggle = new GlyphButton(DetailGlyph::Show, translate(QStringLiteral("display_password")));
        m_passwordToggle->setObjectName(QStringLiteral("togglePassword"));
        connect(m_passwordToggle, &QToolButton::clicked, this, &DetailPane::togglePassword);
        passwordButtons << m_passwordToggle
                        << copyButton(QStringLiteral("copyPassword"), &DetailPane::copyPassword);
    }
    // The value is left empty here; refreshPassword fills it in below, so masking is decided in
    // one place.
    auto [passwordRow, passwordValue] = fieldRow(QStringLiteral("passwordRow"), DetailGlyph::Password,
                                                 QStringLiteral("password"), QString(), passwordButtons);
    m_passwordValue = passwordValue;
    m_strengthBar = new StrengthBar(passwordRow);
    m_strengthBar->setObjectName(QStringLiteral("strengthBar"));
    m_strengthBar->setStrength(m_strength);
    // Item 0 of the row's layout is the glyph and item 1 the column of label and value, so the bar
    // lands under the password. An item added before the texts in fieldRow would break this cast.
    static_cast<QVBoxLayout*>(passwordValue->parentWidget()->layout()->itemAt(1)->layout())
        ->addWidget(m_strengthBar, 0, Qt::AlignLeft);
    refreshPassword();

    rows->addWidget(divider(card));

    QList<QWidget*> linkButtons;
    if (!link.isEmpty()) {
        auto* open = new GlyphButton(DetailGlyph::OpenLink, translate(QStringLiteral("open_link")));
        open->setObjectName(QStringLiteral("openLink"));
        connect(open, &QToolButton::clicked, this, &DetailPane::openLink);
        linkButtons << open << copyButton(QStringLiteral("copyLink"), &DetailPane::copyLink);
    }
    fieldRow(QStringLiteral("linkRow"), DetailGlyph::Link, QStringLiteral("link"), link, linkButtons);

    // Empty fields get no row: with only the first and third filled, two rows follow each other
    // without a gap.
    for (const auto& other : {m_item->other1, m_item->other2, m_item->other3}) {
        if (!text(other).isEmpty()) {
            rows->addWidget(new OtherRow(breakable(text(other)), card));
        }
    }

    m_audioRow = new AudioRow(AttachmentRowForm::View, card);
    // The row is new but the player is not, so what is known about the voice note is handed over
    // from the members.
    m_audioRow->setHasVoiceNote(m_hasVoiceNote.value_or(false));
    m_audioRow->setLengthText(m_lengthText);
    m_audioRow->setPlayback(m_playback);
    connect(m_audioRow, &AudioRow::playPressed, this, &DetailPane::pressPlay);
    rows->addWidget(m_audioRow);

    m_pictureRow = new PictureRow(AttachmentRowForm::View, card);
    m_pictureRow->setPicture(m_picture);
    rows->addWidget(m_pictureRow);
    rows->addStretch(1);
    return card;
}

QWidget* DetailPane::buildButtons()
{
    auto* bar = new QWidget(m_content);
    bar->setObjectName(QStringLiteral("detailButtons"));
    auto* line = new QHBoxLayout(bar);
    line->setContentsMargins(0, 12, 0, 0);
    line->addStretch(1);
    const bool trashed = m_item->status == static_cast<int>(RecordStatus::Trashed);
    // The click handlers capture this id, so a button acts on the entry it was built for. An entry
    // without an id gives -1.
    const qint64 id = m_item->id.value_or(-1);
    auto* first =
        new QPushButton(Glyphs::icon(trashed ? DetailGlyph::Restore : DetailGlyph::Edit,
                                     QColor::fromRgba(GlyphButton::kBlue), 20),
                        translate(trashed ? QStringLiteral("restore") : QStringLiteral("edit")), bar);
    first->setObjectName(trashed ? QStringLiteral("restoreButton") : QStringLiteral("editButton"));
    // A trashed entry can be restored but not edited. Restoring is started right here, while
    // editing is only announced on the event bus with the entry's id.
    if (trashed) {
        connect(first, &QPushButton::clicked, this,
                [id] { startGuarded(QStringLiteral("Restore"), ItemRepository::restoreItem(id)); });
    } else {
        connect(first, &QPushButton::clicked, this,
                [id] { EventBus::instance().publish(EditItemRequested{id}); });
    }
    line->addWidget(first);
    line->addSpacing(20);
    auto* remove = new QPushButton(Glyphs::icon(DetailGlyph::Trash, QColor::fromRgba(GlyphButton::kBlue), 20),
                                   translate(QStringLiteral("delete")), bar);
    remove->setObjectName(QStringLiteral("deleteButton"));
    // The same button serves active and trashed entries; the dialog reads the status and settles
    // whether it trashes or deletes.
    connect(remove, &QPushButton::clicked, this, [this, id] { DeleteItemDialog::open(this, id); });
    line->addWidget(remove);
    line->addStretch(1);
    return bar;
}

// Brings the value text and the toggle button in line with m_passwordVisible. Either pointer can
// be null; an entry with an empty password has no toggle.
void DetailPane::refreshPassword()
{
    if (m_passwordValue) {
        m_passwordValue->setText(m_passwordVisible ? breakable(passwordDisplay()) : passwordDisplay());
    }
    if (m_passwordToggle) {
        m_passwordToggle->setGlyph(m_passwordVisible ? DetailGlyph::Hide : DetailGlyph::Show,
                                   translate(m_passwordVisible ? QStringLiteral("hide_password")
                                                               : QStringLiteral("display_password")));
    }
}

void DetailPane::togglePassword()
{
    m_passwordVisible = !m_passwordVisible;
    refreshPassword();
}

// Only the password is passed as secret and goes through copySecret; the other fields are copied
// as ordinary text. The message is the translated field name directly followed by the translated
// "copied".
void DetailPane::copyField(const QString& labelKey, const QString& value, bool secret)
{
    // The shortcuts get here even when the field is empty and its button was left out; nothing is
    // copied or announced then.
    if (value.isEmpty()) {
        return;
    }
    if (secret) {
        SecretClipboard::instance().copySecret(value);
    } else {
        SecretClipboard::copyText(value);
    }
    Feedback::sink().successToast(translate(labelKey) + translate(QStringLiteral("copied")));
}

void DetailPane::copyTitle()
{
    if (m_item) {
        copyField(QStringLiteral("title"), text(m_item->name), false);
    }
}

void DetailPane::copyLogin()
{
    if (m_item) {
        copyField(QStringLiteral("login_name"), text(m_item->loginName), false);
    }
}

void DetailPane::copyPassword()
{
    if (m_item) {
        copyField(QStringLiteral("password"), text(m_item->password), true);
    }
}

void DetailPane::copyLink()
{
    if (m_item) {
        copyField(QStringLiteral("link"), text(m_item->url), false);
    }
}

void DetailPane::openLink()
{
    if (!m_item || text(m_item->url).isEmpty()) {
        return;
    }
    const std::optional<QUrl> address = WebAddress::entryLink(text(m_item->url));
    const LinkOpener& opener = linkOpener();
    // Without a usable address the && stops before anything is opened, and the user gets the same
    // error message as for a failed attempt.
    const bool opened = address && (opener ? opener(*address) : QDesktopServices::openUrl(*address));
    if (!opened) {
        Feedback::sink().errorToast(kCantOpen);
    }
}

// Works as a toggle: any playback state other than Stop leads to stop(). m_playback is not changed
// here but in onPlayerState, once the player reports its new state.
void DetailPane::pressPlay()
{
    if (!m_player || !m_hasVoiceNote.value_or(false)) {
        return;
    }
    if (m_playback == PlaybackState::Stop) {
        m_player->setSource(m_recordingPath);
        m_player->play();
    } else {
        m_player->stop();
    }
}

void DetailPane::onPlayerState(int state)
{
    // An exception must not leave a slot and pass through Qt's signal code, so a failure here is
    // only logged.
    try {
        const std::optional<PlaybackState> shown =
            VoiceNotePlayer::playbackOf(static_cast<VoiceNotePlayer::State>(state));
        // Some player states have no counterpart to show; the row then keeps the last one.
        if (!shown) {
            return;
        }
        m_playback = *shown;
        if (m_audioRow) {
            m_audioRow->setPlayback(m_playback);
        }
    } catch (...) {
        qDebug() << "try close player error";
    }
}

void DetailPane::bindKeys()
{
    // The keys act anywhere in the window while an entry is shown, but not behind an open dialog.
    const auto bind = [this](VaultKeys::Action action, std::function<void()> handler) {
        auto* shortcut = new QShortcut(VaultKeys::keysOf(action), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, handler] {
            // Checked at each key press, because the shortcuts stay registered while the pane is
            // empty or a dialog covers it.
            if (showsEntry() && OverlayDialog::openDialogs(window()).isEmpty()) {
                handler();
            }
        });
    };
    bind(VaultKeys::Action::CopyLogin, [this] { copyLogin(); });
    bind(VaultKeys::Action::CopyPassword, [this] {
        // Ctrl+C has three outcomes: the password when nothing is selected, the selection of a
        // label, or the selection of a text field.
        if (!focusHasSelection()) {
            copyPassword();
        } else if (auto* label = qobject_cast<QLabel*>(QApplication::focusWidget())) {
            // A selection in the card is copied as the user sees it, without the break marks.
            SecretClipboard::copyText(label->selectedText().remove(QChar(0x200B)));
        } else if (auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
            edit->copy();
        }
    });
    bind(VaultKeys::Action::OpenLink, [this] { openLink(); });
    // A text field takes Ctrl+C for itself even with nothing selected, so the shortcut never
    // fires there; its key press is caught here instead.
    qApp->installEventFilter(this);
}

bool DetailPane::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sits on the application and sees the events of all objects. Comparing with the
    // focus widget makes it act once per key press, as the same press can also pass through the
    // window and parent widgets.
    if (event->type() == QEvent::KeyPress && watched == QApplication::focusWidget()) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        // Only plain Ctrl+C in this pane's own window counts. With text selected the event goes
        // on, and the field copies its selection itself.
        if (key->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_C) && widget &&
            widget->window() == window() && !focusHasSelection() && showsEntry() &&
            OverlayDialog::openDialogs(window()).isEmpty()) {
            copyPassword();
            // Consumes the key press, so the focused field does not handle it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kavira
