/*
 * Builds the form for a new or existing vault entry and keeps its picture and voice note as bytes
 * in memory beside the text fields. The titles and, for an edit, the attachments are read in
 * coroutines that report to markRead(), which announces ready() once. Pictures and recordings pass
 * through files in the temporary folder: a saved event on the bus makes the page read the file
 * back, and the player plays the recording from there. save() checks folder and title before it
 * calls store(). The page can be destroyed while a read is pending, so the coroutines test a
 * QPointer before they touch it again.
 */
#include "screens/vault/EntryEditorPage.h"

#include "account/ui/FormField.h"
#include "attachments/AttachmentKind.h"
#include "attachments/AttachmentStore.h"
#include "attachments/TemporaryFolder.h"
#include "attachments/ui/AudioRecorderDialog.h"
#include "attachments/ui/PictureFile.h"
#include "attachments/ui/VoiceNotePlayer.h"
#include "protect/PasswordStrength.h"
#include "screens/vault/AudioRow.h"
#include "screens/vault/DetailGlyphs.h"
#include "screens/vault/FolderBadge.h"
#include "screens/vault/GlyphButton.h"
#include "screens/vault/PasswordGeneratorDialog.h"
#include "screens/vault/PictureEditorDialog.h"
#include "screens/vault/PictureRow.h"
#include "screens/vault/RowLabel.h"
#include "screens/vault/SplitLayout.h"
#include "screens/vault/StrengthBar.h"
#include "screens/vault/VaultViewState.h"
#include "shell/TextTable.h"
#include "shell/ui/Glyphs.h"
#include "shell/ui/Guarded.h"
#include "shell/ui/Theme.h"
#include "store/Folder.h"
#include "store/ItemRepository.h"
#include "store/RecordStatus.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QDebug>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace kavira {

namespace {

// Glyphs of the form's fields, by meaning (Material Icons).
constexpr char16_t kSaveGlyph = 0xE161;     // save
constexpr char16_t kCancelGlyph = 0xE5C9;   // cancel
constexpr char16_t kGenerateGlyph = 0xEB40; // casino (dice)

// Drawn in the theme's error colour.
QLabel* errorLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("fieldError"));
    // Hidden until setError() gives it a text; folderError() and titleError() rely on this to tell
    // an error from none.
    label->setVisible(false);
    return label;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setObjectName(QStringLiteral("divider"));
    return line;
}

// The glyph in front of a field; screen readers read the field's label on it.
void addLeadingGlyph(QLineEdit* edit, char16_t glyph, const QString& name)
{
    QAction* action = edit->addAction(Glyphs::icon(glyph, QColor::fromRgba(GlyphButton::kBlue), 20),
                                      QLineEdit::LeadingPosition);
    action->setText(name);
}

// A drop-down field that takes typed text and filters its list by what was typed (anywhere in the
// text, case ignored), its list at most 300 pixels high.
QComboBox* filterField(const QString& name, const QString& accessibleName, QWidget* parent)
{
    auto* field = new QComboBox(parent);
    field->setObjectName(name);
    field->setEditable(true);
    // Without this, Enter would add the typed text to the list as an item of its own, and in the
    // folder field such an item would carry no folder id.
    field->setInsertPolicy(QComboBox::NoInsert);
    field->setAccessibleName(accessibleName);
    field->lineEdit()->setAccessibleName(accessibleName);
    // As tall as the text fields under it.
    field->setFixedHeight(38);
    // Counts 30 pixels per row, so a 300 pixel list shows 10 rows; the maximum height on the next
    // line still holds where rows are taller.
    field->setMaxVisibleItems(EntryEditorPage::kListHeight / 30);
    field->view()->setMaximumHeight(EntryEditorPage::kListHeight);
    // Works on the box's own model, so a refilled list is filtered without further wiring and an
    // item's user data can be read through the completer's indexes.
    auto* completer = new QCompleter(field->model(), field);
    completer->setFilterMode(Qt::MatchContains);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setMaxVisibleItems(EntryEditorPage::kListHeight / 30);
    completer->popup()->setMaximumHeight(EntryEditorPage::kListHeight);
    // Replaces the completer an editable box brings along, which completes inline and matches only
    // the start of an item.
    field->setCompleter(completer);
    return field;
}

QString text(const std::optional<QString>& value)
{
    return value.value_or(QString());
}

} // namespace

// An edit waits for two reads, the titles and the attachments; a new entry waits for the titles
// only. The form must be built first, because newPlayer() writes to the audio row and
// rebuildFolderChoices() to the folder field.
EntryEditorPage::EntryEditorPage(Kind kind, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), m_callbacks(std::move(callbacks)), m_kind(kind),
      m_readsLeft(kind == Kind::Edit ? 2 : 1)
{
    setObjectName(kind == Kind::New ? QStringLiteral("newItemEditor") : QStringLiteral("itemEditor"));
    buildForm();
    m_pictureSaved =
        EventBus::instance().subscribe<PictureSaved>(this, [this](const PictureSaved&) { onPictureSaved(); });
    m_audioSaved =
        EventBus::instance().subscribe<AudioSaved>(this, [this](const AudioSaved&) { onAudioSaved(); });
    newPlayer();
    rebuildFolderChoices();
    connect(&VaultViewState::instance(), &VaultViewState::folderListChanged, this,
            &EntryEditorPage::rebuildFolderChoices);
    startGuarded(QStringLiteral("Editor titles"), loadTitles());
}

EntryEditorPage::~EntryEditorPage()
{
    // Cancelled first, so that no saved event reaches a page that is being taken apart.
    m_pictureSaved.cancel();
    m_audioSaved.cancel();
    // As a child the player would be deleted by the QWidget destructor anyway, but by then this
    // class's members are gone while the player's signals are still connected to handlers that use
    // them.
    if (m_player) {
        m_player->release();
        delete m_player;
        m_player = nullptr;
    }
    // The picture being edited is plain: it goes with the page.
    guardedCall(QStringLiteral("Editor close"), [] { QFile::remove(TemporaryFolder::picturePath()); });
}

// Stacks the header, the scrolling card and the button bar. The bar stays outside the scroll area,
// so save and cancel remain in view however long the card is. Nothing may set the password text
// before the strength bar exists, since each change of that text updates the bar.
void EntryEditorPage::buildForm()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 0, 16, 16);
    column->setSpacing(0);
    m_header = new QLabel(
        translate(m_kind == Kind::New ? QStringLiteral("new_item") : QStringLiteral("edit")), this);
    m_header->setObjectName(QStringLiteral("editorHeader"));
    m_header->setFixedHeight(kHeaderHeight);
    // Clear of the entry list's drawer handle, which sits at the pane's top left in a narrow window.
    m_header->setIndent(SplitLayout::kHandleSide - 12);
    QFont headerFont = m_header->font();
    headerFont.setPointSize(16);
    headerFont.setWeight(QFont::Medium);
    m_header->setFont(headerFont);
    column->addWidget(m_header);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("editorScroll"));
    // The scroll area is no focus stop of its own; focus goes to the fields inside it.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_card = new QFrame;
    m_card->setObjectName(QStringLiteral("editorCard"));
    static_cast<QFrame*>(m_card)->setFrameShape(QFrame::StyledPanel);
    auto* rows = new QVBoxLayout(m_card);
    rows->setContentsMargins(16, 12, 16, 16);
    rows->setSpacing(4);

    // Folder: the chosen folder's badge in front of the field, the error under it.
    rows->addWidget(rowLabel(QStringLiteral("folder"), m_card));
    auto* folderLine = new QHBoxLayout;
    m_folderBadge =
        new FolderBadge(std::nullopt, std::nullopt, std::nullopt, FolderBadge::Size::Small, m_card);
    m_folderBadge->setObjectName(QStringLiteral("folderBadge"));
    folderLine->addWidget(m_folderBadge);
    m_folder = filterField(QStringLiteral("folderField"), translate(QStringLiteral("folder")), m_card);
    folderLine->addWidget(m_folder);
    folderLine->addStretch(1);
    rows->addLayout(folderLine);
    m_folderError = errorLabel(m_card);
    rows->addWidget(m_folderError);
    // Typing makes the text no folder's choice until one is chosen from a list again.
    connect(m_folder->lineEdit(), &QLineEdit::textEdited, this, [this] {
        // textEdited comes from the user's typing and not from setEditText(), so showing a chosen
        // folder does not undo the choice here.
        m_chosenFolderId.reset();
        // With no id left this only hides the badge; the typed text stays.
        showChosenFolder();
    });
    connect(m_folder, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (index >= 0) {
            chooseFolder(m_folder->itemData(index).toLongLong());
        }
    });
    // The index belongs to the completer's filtered model, whose rows differ from the box's. With
    // Bank, Work and Homework in the list, typing "work" puts Work in row 0 although it is row 1
    // of the box, so the folder id is taken from the item's data and not from its row.
    connect(m_folder->completer(), qOverload<const QModelIndex&>(&QCompleter::activated), this,
            [this](const QModelIndex& index) { chooseFolder(index.data(Qt::UserRole).toLongLong()); });

    rows->addSpacing(8);
    rows->addWidget(rowLabel(QStringLiteral("title"), m_card));
    // The same kind of field as the folder, but its list holds suggestions only: no choice is
    // tracked, and the text in the field is the title.
    m_title = filterField(QStringLiteral("titleField"), translate(QStringLiteral("title")), m_card);
    m_title->lineEdit()->setPlaceholderText(translate(QStringLiteral("please_input_title")));
    addLeadingGlyph(m_title->lineEdit(), DetailGlyph::Title, translate(QStringLiteral("title")));
    rows->addWidget(m_title, 0, Qt::AlignLeft);
    m_titleError = errorLabel(m_card);
    rows->addWidget(m_titleError);

    rows->addSpacing(8);
    rows->addWidget(divider(m_card));

    // Appends a label and a one-line field to the card, so the order of the calls is the order on
    // screen.
    const auto textField = [this, rows](const QString& name, const QString& labelKey, const QString& hintKey,
                                        char16_t glyph) {
        rows->addWidget(rowLabel(labelKey, m_card));
        auto* field = new FormField(translate(hintKey), false, true, m_card);
        field->setObjectName(name);
        field->lineEdit()->setAccessibleName(translate(labelKey));
        addLeadingGlyph(field->lineEdit(), glyph, translate(labelKey));
        rows->addWidget(field);
        return field;
    };
    m_login = textField(QStringLiteral("loginField"), QStringLiteral("login_name"),
                        QStringLiteral("login_name"), DetailGlyph::Login);
    m_password = textField(QStringLiteral("passwordField"), QStringLiteral("password"),
                           QStringLiteral("password"), DetailGlyph::Password);
    // textChanged also fires when code sets a new text, so the strength follows a generated
    // password as well as a typed one.
    connect(m_password->lineEdit(), &QLineEdit::textChanged, this, &EntryEditorPage::refreshStrength);
    // Hidden like the detail pane's, behind the same show/hide toggle: an open editor is no reason to
    // show the password to whoever looks at the screen.
    m_password->lineEdit()->setEchoMode(QLineEdit::Password);
    auto* reveal = m_password->lineEdit()->addAction(QIcon(), QLineEdit::TrailingPosition);
    reveal->setObjectName(QStringLiteral("revealPassword"));
    // The echo mode is the only record of whether the password is shown; icon, text and tooltip
    // are derived from it. The first call below gives the action its icon, as it is created with
    // an empty one.
    const auto showRevealState = [this, reveal] {
        const bool shown = m_password->lineEdit()->echoMode() == QLineEdit::Normal;
        reveal->setIcon(Glyphs::icon(shown ? DetailGlyph::Hide : DetailGlyph::Show,
                                     QColor::fromRgba(GlyphButton::kBlue), 20));
        reveal->setText(
            translate(shown ? QStringLiteral("hide_password") : QStringLiteral("display_password")));
        reveal->setToolTip(reveal->text());
    };
    showRevealState();
    connect(reveal, &QAction::triggered, this, [this, showRevealState] {
        QLineEdit* edit = m_password->lineEdit();
        edit->setEchoMode(edit->echoMode() == QLineEdit::Password ? QLineEdit::Normal : QLineEdit::Password);
        showRevealState();
    });
    auto* generate = m_password->lineEdit()->addAction(
        Glyphs::icon(kGenerateGlyph, QColor::fromRgba(GlyphButton::kBlue), 20), QLineEdit::TrailingPosition);
    generate->setObjectName(QStringLiteral("generatePassword"));
    generate->setText(translate(QStringLiteral("generate_password")));
    // The button in the field takes no focus: a key opens the generator from anywhere in the page.
    const QKeySequence generateKeys(Qt::CTRL | Qt::Key_G);
    generate->setToolTip(translate(QStringLiteral("generate_password")) + QStringLiteral(" (") +
                         generateKeys.toString(QKeySequence::NativeText) + QLatin1Char(')'));
    connect(generate, &QAction::triggered, this, &EntryEditorPage::openGenerator);
    // This context limits the key to the page and its children: it works in each field here but
    // not while the focus is elsewhere in the window.
    auto* generateShortcut =
        new QShortcut(generateKeys, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(generateShortcut, &QShortcut::activated, this, &EntryEditorPage::openGenerator);
    m_strengthBar = new StrengthBar(m_card);
    m_strengthBar->setObjectName(QStringLiteral("strengthBar"));
    rows->addWidget(m_strengthBar);
    rows->addSpacing(8);
    rows->addWidget(divider(m_card));
    m_link = textField(QStringLiteral("linkField"), QStringLiteral("link"), QStringLiteral("url"),
                       DetailGlyph::Link);

    // One key serves as label, object name and text key. The fields are appended in order, so
    // m_others.at(0) is other1, which fillFrom() and formOnto() depend on.
    for (int i = 1; i <= 3; ++i) {
        const QString key = QStringLiteral("other%1").arg(i);
        rows->addWidget(rowLabel(key, m_card));
        auto* other = new QPlainTextEdit(m_card);
        other->setObjectName(key);
        other->setPlaceholderText(translate(key));
        other->setAccessibleName(translate(key));
        // Tab moves on: a note field is no trap for keyboard users.
        other->setTabChangesFocus(true);
        // Room for five lines of text. With a line spacing of 16, a frame of 1 and a document
        // margin of 4, frame is 2 * (1 + 4) = 10 and the height 16 * 5 + 10 + 2 = 92.
        const int frame = 2 * (other->frameWidth() + static_cast<int>(other->document()->documentMargin()));
        other->setFixedHeight(other->fontMetrics().lineSpacing() * 5 + frame + 2);
        rows->addWidget(other);
        m_others.append(other);
    }

    rows->addSpacing(8);
    // The audio and picture rows only report presses; the page holds the state and pushes it back
    // to them.
    m_audioRow = new AudioRow(AttachmentRowForm::Editable, m_card);
    connect(m_audioRow, &AudioRow::playPressed, this, &EntryEditorPage::pressPlay);
    connect(m_audioRow, &AudioRow::newPressed, this, &EntryEditorPage::newVoiceNote);
    connect(m_audioRow, &AudioRow::editPressed, this, &EntryEditorPage::editVoiceNote);
    connect(m_audioRow, &AudioRow::deletePressed, this, &EntryEditorPage::deleteVoiceNote);
    rows->addWidget(m_audioRow);
    m_pictureRow = new PictureRow(AttachmentRowForm::Editable, m_card);
    connect(m_pictureRow, &PictureRow::newPressed, this, &EntryEditorPage::newPicture);
    connect(m_pictureRow, &PictureRow::editPressed, this, &EntryEditorPage::editPicture);
    connect(m_pictureRow, &PictureRow::deletePressed, this, &EntryEditorPage::deletePicture);
    rows->addWidget(m_pictureRow);
    rows->addStretch(1);
    // Done once the card has its layout, as QScrollArea asks for. The scroll area takes ownership
    // of the card, which was created without a parent.
    scroll->setWidget(m_card);
    column->addWidget(scroll, 1);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("editorButtons"));
    auto* line = new QHBoxLayout(bar);
    line->setContentsMargins(0, 12, 0, 0);
    line->addStretch(1);
    m_save = new QPushButton(Glyphs::icon(kSaveGlyph, QColor::fromRgba(GlyphButton::kBlue), 20),
                             translate(QStringLiteral("save")), bar);
    m_save->setObjectName(QStringLiteral("saveButton"));
    connect(m_save, &QPushButton::clicked, this, &EntryEditorPage::save);
    line->addWidget(m_save);
    line->addSpacing(20);
    m_cancel = new QPushButton(Glyphs::icon(kCancelGlyph, QColor::fromRgba(GlyphButton::kBlue), 20),
                               translate(QStringLiteral("cancel")), bar);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(m_cancel, &QPushButton::clicked, this, &EntryEditorPage::cancel);
    line->addWidget(m_cancel);
    line->addStretch(1);
    column->addWidget(bar);
    fitFieldWidths();
}

// Puts the row first in the card, so a second call lands above the row of the first. The cast
// holds because buildForm() gives the card a QVBoxLayout.
void EntryEditorPage::insertAboveFolder(QWidget* row)
{
    static_cast<QVBoxLayout*>(m_card->layout())->insertWidget(0, row);
}

void EntryEditorPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitFieldWidths();
}

void EntryEditorPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show sets the focus; when the page is hidden and shown again, the focus is
    // left alone.
    if (m_focusedOnce) {
        return;
    }
    m_focusedOnce = true;
    // The page opens ready for typing, also from the keyboard shortcut: a new entry starts at its
    // folder (the first thing it needs), an edit at the title.
    QWidget* first = m_kind == Kind::New ? static_cast<QWidget*>(m_folder) : static_cast<QWidget*>(m_title);
    first->setFocus(Qt::OtherFocusReason);
}

// Folder and title follow the width of the whole window, not of the page, and never get narrower
// than kMinFieldWidth. Called at the end of buildForm() and again on each resize of the page.
void EntryEditorPage::fitFieldWidths()
{
    const int width = std::max(kMinFieldWidth, window()->width() - kWidthLess);
    m_folder->setFixedWidth(width);
    m_title->setFixedWidth(width);
}

QString EntryEditorPage::folderError() const
{
    // isVisibleTo() asks whether the label itself is hidden within the page, so the error is also
    // reported while the page is not on screen; isVisible() would be false then.
    return m_folderError->isVisibleTo(this) ? m_folderError->text() : QString();
}

QString EntryEditorPage::titleError() const
{
    return m_titleError->isVisibleTo(this) ? m_titleError->text() : QString();
}

QList<qint64> EntryEditorPage::folderChoices() const
{
    QList<qint64> ids;
    for (int i = 0; i < m_folder->count(); ++i) {
        ids.append(m_folder->itemData(i).toLongLong());
    }
    return ids;
}

QStringList EntryEditorPage::titleSuggestions() const
{
    QStringList titles;
    for (int i = 0; i < m_title->count(); ++i) {
        titles.append(m_title->itemText(i));
    }
    return titles;
}

// Refills the list without losing what the user has entered. The typed text is saved before
// clear() and put back at the end, and the chosen folder is kept by its id, not its row.
// showChosenFolder() then finds the folder's new row, or drops the choice if the folder has gone.
void EntryEditorPage::rebuildFolderChoices()
{
    const QString typed = m_folder->currentText();
    QSignalBlocker blocker(m_folder);
    m_folder->clear();
    for (const Folder& folder : VaultViewState::instance().folderList()) {
        // A folder without an id could not be stored as a choice, and the trash is not offered as
        // a place for an entry.
        if (!folder.id || *folder.id == TrashFolderId) {
            continue;
        }
        FolderBadge badge(folder.id, folder.color, folder.icon, FolderBadge::Size::Small);
        // The badge is never shown, only grabbed as a picture for the list, so no layout sizes it;
        // 30 by 30 serves when it has no valid size hint.
        badge.resize(badge.sizeHint().isValid() ? badge.sizeHint() : QSize(30, 30));
        m_folder->addItem(QIcon(badge.grab()), text(folder.name), *folder.id);
    }
    // The field shows the name only (the chosen folder's badge stands in front of it); its list and
    // the filtered list show each folder's badge.
    m_folder->setIconSize(QSize(0, 0));
    m_folder->view()->setIconSize(QSize(24, 24));
    m_folder->completer()->popup()->setIconSize(QSize(24, 24));
    // Qt makes the first item added to an empty box the current one. Setting -1 undoes that but
    // also empties the text, so the typed text has to be restored after it.
    m_folder->setCurrentIndex(-1);
    m_folder->setEditText(typed);
    showChosenFolder();
}

void EntryEditorPage::chooseFolder(qint64 folderId)
{
    m_chosenFolderId = folderId;
    showChosenFolder();
}

// Brings the badge, the row and the text in line with m_chosenFolderId. Without a match in the
// list the badge is hidden and the text stays as it is, but the choice is cleared, so save() will
// ask for a folder.
void EntryEditorPage::showChosenFolder()
{
    const int index = m_chosenFolderId ? m_folder->findData(*m_chosenFolderId) : -1;
    if (index < 0) {
        m_folderBadge->setVisible(false);
        if (m_chosenFolderId) {
            // The chosen folder is gone from the list: nothing is chosen any more.
            m_chosenFolderId.reset();
        }
        return;
    }
    for (const Folder& folder : VaultViewState::instance().folderList()) {
        if (folder.id == m_chosenFolderId) {
            m_folderBadge->setFolder(folder.id, folder.color, folder.icon);
        }
    }
    m_folderBadge->setVisible(true);
    QSignalBlocker blocker(m_folder);
    m_folder->setCurrentIndex(index);
    m_folder->setEditText(m_folder->itemText(index));
}

QCoro::Task<void> EntryEditorPage::loadTitles()
{
    QPointer<EntryEditorPage> self(this);
    auto listing = ItemRepository::listAllItems();
    const QList<VaultItem> items = co_await listing;
    if (!self) {
        co_return;
    }
    // Read after the wait, not before, so that text typed while the titles were loading is kept.
    const QString typed = m_title->currentText();
    {
        QSignalBlocker blocker(m_title);
        m_title->clear();
        for (const VaultItem& item : items) {
            m_title->addItem(text(item.name));
        }
        // Undoes the selection of the first title, which would otherwise appear as the title of
        // the entry.
        m_title->setCurrentIndex(-1);
        m_title->setEditText(typed);
    }
    markRead();
}

// Counts finished reads down and emits ready() once. On an edit page the first call leaves 1 and
// returns, and the second reaches 0 and announces. A later call finds m_ready set and does
// nothing.
void EntryEditorPage::markRead()
{
    if (--m_readsLeft > 0 || m_ready) {
        return;
    }
    m_ready = true;
    Q_EMIT ready();
}

void EntryEditorPage::fillFrom(const VaultItem& item)
{
    // An entry without a folder is looked up as NoFolderId. The folder list must already hold the
    // id, since showChosenFolder() clears a choice it cannot find.
    m_chosenFolderId = item.folderId.value_or(NoFolderId);
    showChosenFolder();
    m_title->setEditText(text(item.name));
    m_login->setText(text(item.loginName));
    m_password->setText(text(item.password));
    m_link->setText(text(item.url));
    m_others.at(0)->setPlainText(text(item.other1));
    m_others.at(1)->setPlainText(text(item.other2));
    m_others.at(2)->setPlainText(text(item.other3));
    // Needed besides the textChanged connection: setting an empty password on an empty field
    // changes nothing and sends no signal.
    refreshStrength();
}

// Reads the attachments asked for and hands them to the page; a kind that is not asked for is set
// to none. The guid is taken by value so that it outlives the waits. Neither read touches the
// page, so a single check before the handover is enough.
QCoro::Task<void> EntryEditorPage::loadAttachments(QString guid, bool picture, bool voiceNote)
{
    QPointer<EntryEditorPage> self(this);
    std::optional<QByteArray> pictureBytes;
    std::optional<QByteArray> voiceBytes;
    if (picture) {
        auto reading = AttachmentStore::readAttachment(guid, AttachmentKind::Picture);
        pictureBytes = co_await reading;
    }
    if (voiceNote) {
        auto reading = AttachmentStore::readAttachment(guid, AttachmentKind::VoiceNote);
        voiceBytes = co_await reading;
    }
    if (!self) {
        co_return;
    }
    self->setPictureBytes(pictureBytes);
    self->m_voiceNote = voiceBytes;
    auto preparing = self->prepareVoiceNote();
    co_await preparing;
    if (self) {
        // Counted only after the voice note has been prepared, so ready() is not sent while that
        // is still under way.
        self->markRead();
    }
}

// Writes the form's values over a copy of base, and what the form does not show keeps base's
// value. An empty field becomes an empty string, not an absent value. The attachments are not part
// of the result.
VaultItem EntryEditorPage::formOnto(VaultItem base) const
{
    base.folderId = m_chosenFolderId;
    base.name = m_title->currentText();
    base.loginName = m_login->text();
    base.password = m_password->text();
    base.url = m_link->text();
    base.other1 = m_others.at(0)->toPlainText();
    base.other2 = m_others.at(1)->toPlainText();
    base.other3 = m_others.at(2)->toPlainText();
    return base;
}

void EntryEditorPage::setError(QLabel* label, const QString& message)
{
    label->setText(message);
    // An empty message clears the error and hides the label.
    label->setVisible(!message.isEmpty());
}

void EntryEditorPage::save()
{
    // One error per attempt: the folder first; a title of spaces counts as filled.
    if (m_folder->currentText().isEmpty() || !m_chosenFolderId) {
        // Typing a folder's full name without taking it from a list also ends here, because typing
        // clears the chosen id.
        setError(m_folderError, translate(QStringLiteral("folder_name_null")));
        return;
    }
    setError(m_folderError, QString());
    if (m_title->currentText().isEmpty()) {
        setError(m_titleError, translate(QStringLiteral("title_null")));
        return;
    }
    setError(m_titleError, QString());
    store();
}

void EntryEditorPage::cancel()
{
    // The callback is optional; without one the button does nothing.
    if (m_callbacks.cancelled) {
        m_callbacks.cancelled();
    }
}

void EntryEditorPage::refreshStrength()
{
    m_strength = PasswordStrength::estimate(m_password->text());
    m_strengthBar->setStrength(m_strength);
}

// Does not mark the picture as touched, so that showing a loaded picture does not count as a
// change. Callers acting for the user set m_pictureTouched themselves.
void EntryEditorPage::setPictureBytes(std::optional<QByteArray> bytes)
{
    m_picture = std::move(bytes);
    m_pictureRow->setPicture(m_picture);
}

void EntryEditorPage::newPicture()
{
    guardedCall(QStringLiteral("New picture"), [this] {
        // The blank picture is attached at once: it stays even when the editor is left unsaved.
        setPictureBytes(PictureFile::blankPicture());
        m_pictureTouched = true;
        // The file must be written before the editor opens, as the editor is given only its path.
        PictureFile::write(TemporaryFolder::picturePath(), *m_picture);
        PictureEditorDialog::open(this, TemporaryFolder::picturePath());
    });
}

void EntryEditorPage::editPicture()
{
    if (!m_picture) {
        return;
    }
    guardedCall(QStringLiteral("Edit picture"), [this] {
        // Written anew from memory each time, so the editor starts from the attached picture and
        // not from what an earlier edit left in the file. The picture counts as touched only when
        // the saved event arrives.
        PictureFile::write(TemporaryFolder::picturePath(), *m_picture);
        PictureEditorDialog::open(this, TemporaryFolder::picturePath());
    });
}

void EntryEditorPage::deletePicture()
{
    setPictureBytes(std::nullopt);
    // Together with the empty m_picture this tells a deleted picture from one that was never
    // there.
    m_pictureTouched = true;
}

void EntryEditorPage::onPictureSaved()
{
    guardedCall(QStringLiteral("Picture saved"), [this] {
        QFile file(TemporaryFolder::picturePath());
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            // A file that is empty or cannot be opened leaves the attached picture as it was.
            if (!bytes.isEmpty()) {
                setPictureBytes(bytes);
                m_pictureTouched = true;
            }
        }
    });
}

void EntryEditorPage::newVoiceNote()
{
    // The new page stops its playback first; the edit page lets it run (the recorder's own player
    // takes the output when the user plays the take).
    if (m_kind == Kind::New && m_playback == PlaybackState::Playing && m_player) {
        m_player->stop();
    }
    // The recording comes back through the AudioSaved event, handled in onAudioSaved().
    AudioRecorderDialog::open(this);
}

void EntryEditorPage::editVoiceNote()
{
    AudioRecorderDialog::open(this);
}

// Drops the voice note and resets the page's state and the row together. The player is released
// before its file is removed, since some systems refuse to delete an open file. The player object
// stays, but pressPlay() ignores it while m_hasVoiceNote is false.
void EntryEditorPage::deleteVoiceNote()
{
    if (m_player) {
        m_player->release();
    }
    guardedCall(QStringLiteral("Delete voice note"), [] { QFile::remove(TemporaryFolder::recordingPath()); });
    m_voiceNote.reset();
    m_voiceNoteTouched = true;
    m_hasVoiceNote = false;
    m_lengthText.reset();
    m_playback = PlaybackState::Stop;
    m_audioRow->setHasVoiceNote(false);
    m_audioRow->setLengthText(std::nullopt);
    m_audioRow->setPlayback(m_playback);
}

void EntryEditorPage::onAudioSaved()
{
    guardedCall(QStringLiteral("Voice note saved"), [this] {
        const QString path = TemporaryFolder::recordingPath();
        QFile file(path);
        if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
            return;
        }
        // A fresh player starts in the stopped state, and a length the old one still reports is
        // ignored.
        newPlayer();
        m_voiceNote = file.readAll();
        m_voiceNoteTouched = true;
        // The recording is in memory now; the file is closed before the preparation starts writing
        // for playback.
        file.close();
        startGuarded(QStringLiteral("Prepare voice note"), prepareVoiceNote());
    });
}

// Writes m_voiceNote to the recording file and points the player at it, or clears everything when
// there is no voice note. Both endings emit voiceNotePrepared(). A run that was overtaken ends
// without the signal and leaves it to the newer one.
QCoro::Task<void> EntryEditorPage::prepareVoiceNote()
{
    QPointer<EntryEditorPage> self(this);
    // A later preparation overtakes this one.
    const quint64 ticket = ++m_prepareTicket;
    if (!m_voiceNote) {
        m_hasVoiceNote = false;
        m_lengthText.reset();
        QFile::remove(TemporaryFolder::recordingPath());
        m_audioRow->setHasVoiceNote(false);
        Q_EMIT voiceNotePrepared();
        co_return;
    }
    // Copied before the wait, during which m_voiceNote may be replaced or cleared.
    const QByteArray bytes = *m_voiceNote;
    if (m_player) {
        m_player->release();
    }
    auto preparing = AttachmentStore::prepareRecordingFile();
    const QString path = co_await preparing;
    // The pointer is tested first, because the ticket can only be read from a page that still
    // exists.
    if (!self || ticket != self->m_prepareTicket) {
        co_return;
    }
    QFile file(path);
    // A partial write counts as a failure too: the number of bytes written must equal the size of
    // the voice note.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        throw std::runtime_error("the voice note could not be written for playback");
    }
    // Closing flushes the buffered bytes, so the player finds the complete file.
    file.close();
    m_player->setSource(path);
    m_lengthText.reset();
    // The length may not be known yet. The row then shows none until the lengthKnown handler set
    // up in newPlayer() supplies it.
    if (const auto length = m_player->lengthMs()) {
        m_lengthText = AudioRow::lengthTextFor(*length);
    }
    m_hasVoiceNote = true;
    m_audioRow->setHasVoiceNote(true);
    m_audioRow->setLengthText(m_lengthText);
    Q_EMIT voiceNotePrepared();
}

void EntryEditorPage::newPlayer()
{
    if (m_player) {
        m_player->release();
        // Deleted later through the event loop, as this may run while a signal of the old player
        // is still being delivered.
        m_player->deleteLater();
    }
    m_player = new VoiceNotePlayer(this);
    m_playback = PlaybackState::Stop;
    m_audioRow->setPlayback(m_playback);
    connect(m_player, &VoiceNotePlayer::stateChanged, this,
            [this](VoiceNotePlayer::State state) { onPlayerState(static_cast<int>(state)); });
    // Copied so that the handler can tell its own player from the one that is current when the
    // signal arrives.
    VoiceNotePlayer* player = m_player;
    connect(m_player, &VoiceNotePlayer::lengthKnown, this, [this, player](qint64 milliseconds) {
        // Ignores a length from a player since replaced, or one that arrives after the voice note
        // was deleted.
        if (player != m_player || !m_hasVoiceNote) {
            return;
        }
        m_lengthText = AudioRow::lengthTextFor(milliseconds);
        m_audioRow->setLengthText(m_lengthText);
    });
}

// One button starts and stops. m_playback is not changed here; it follows the player's own report
// through onPlayerState(), so the row shows what the player does and not what was asked of it.
void EntryEditorPage::pressPlay()
{
    if (!m_player || !m_hasVoiceNote) {
        return;
    }
    if (m_playback == PlaybackState::Stop) {
        guardedCall(QStringLiteral("Play voice note"), [this] {
            m_player->setSource(TemporaryFolder::recordingPath());
            m_player->play();
        });
    } else {
        m_player->stop();
    }
}

void EntryEditorPage::openGenerator()
{
    auto* dialog = PasswordGeneratorDialog::open(this);
    // The new text reaches the strength bar through textChanged, and the echo mode is untouched,
    // so a hidden password stays hidden. With the page as context, the connection ends when the
    // page does.
    connect(dialog, &PasswordGeneratorDialog::taken, this, [this](const QString& password) {
        m_password->setText(password);
        m_password->lineEdit()->setFocus(Qt::OtherFocusReason);
    });
}

// Translates the player's state into the one the row shows. A state without a counterpart leaves
// the row as it is. Exceptions are caught here because Qt does not support throwing out of a slot.
void EntryEditorPage::onPlayerState(int state)
{
    try {
        const std::optional<PlaybackState> shown =
            VoiceNotePlayer::playbackOf(static_cast<VoiceNotePlayer::State>(state));
        if (!shown) {
            return;
        }
        m_playback = *shown;
        m_audioRow->setPlayback(m_playback);
    } catch (...) {
        qDebug() << "try close player error";
    }
}

} // namespace kavira
