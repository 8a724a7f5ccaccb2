#include "screens/vault/ItemEditor.h"

#include "screens/vault/ColourPickerDialog.h"
#include "screens/vault/IconControls.h"
#include "screens/vault/ItemBadge.h"
#include "screens/vault/VaultColors.h"
#include "screens/vault/VaultViewState.h"
#include "session/AppState.h"
#include "shell/TextTable.h"
#include "shell/ui/Feedback.h"
#include "shell/ui/Guarded.h"
#include "shell/ui/Theme.h"
#include "store/ItemRepository.h"
#include "store/RecordStatus.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavira {

ItemEditor::ItemEditor(Callbacks callbacks, QWidget* parent)
    : EntryEditorPage(Kind::Edit, std::move(callbacks), parent),
      m_chosenColour(QColor::fromRgba(VaultColors::NoColour))
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("iconRow"));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 8);
    auto* label = new QLabel(translate(QStringLiteral("icon")), row);
    label->setObjectName(QStringLiteral("rowLabel"));
    label->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(label);
    auto* line = new QHBoxLayout;
    line->setSpacing(16);
    m_preview = new ItemBadge(std::nullopt, std::nullopt, ItemBadge::Size::Large, row);
    m_preview->setObjectName(QStringLiteral("iconPreview"));
    line->addWidget(m_preview);
    m_iconField = IconControls::iconField(row, [this] { updatePreview(); });
    line->addWidget(m_iconField);
    m_swatch = IconControls::colourSwatch(row);
    connect(m_swatch, &QPushButton::clicked, this, &ItemEditor::pickColour);
    line->addWidget(m_swatch);
    line->addStretch(1);
    column->addLayout(line);
    insertAboveFolder(row);
    connect(&Theme::instance(), &Theme::changed, this, [this] { setChosenColour(m_chosenColour); });

    // editedItem is in place before the route opens (the item area reads it first).
    const std::optional<VaultItem>& edited = VaultViewState::instance().editedItem();
    if (edited) {
        fillFrom(*edited);
        setChosenColour(VaultColors::colourOf(edited->color));
        m_iconField->setText(edited->icon.value_or(QString()));
        startGuarded(QStringLiteral("Editor attachments"),
                     loadAttachments(edited->guid.value_or(QString()), edited->isImage == 1 && edited->guid,
                                     edited->isAudio == 1 && edited->guid));
    } else {
        setChosenColour(m_chosenColour);
        markRead(); // no attachments to read
    }
}

void ItemEditor::setChosenColour(const QColor& colour)
{
    m_chosenColour = colour;
    m_swatch->setStyleSheet(ColourPickerDialog::swatchStyle(colour));
    updatePreview();
}

void ItemEditor::updatePreview()
{
    m_preview->setPreview(m_chosenColour, m_iconField->text());
}

void ItemEditor::pickColour()
{
    startGuarded(QStringLiteral("Pick entry colour"), pickInto(QPointer<ItemEditor>(this)));
}

QCoro::Task<void> ItemEditor::pickInto(QPointer<ItemEditor> self)
{
    auto picking =
        ColourPickerDialog::pick(self, translate(QStringLiteral("select_color")), self->m_chosenColour);
    const QColor picked = co_await picking;
    if (self) {
        self->m_colourPicked = true;
        self->setChosenColour(picked);
    }
}

void ItemEditor::showEvent(QShowEvent* event)
{
    // The order is set once the page sits in its window: set while the page had no parent, it did
    // not survive the page's move into the window (Shift+Tab from the folder field went out to the
    // folder column).
    if (!m_tabsOrdered) {
        m_tabsOrdered = true;
        orderTabs();
    }
    EntryEditorPage::showEvent(event);
}

void ItemEditor::orderTabs()
{
    // Made after the form, the icon row would come last on Tab: it leads, as on screen. The form's
    // controls, in their order, follow it.
    QList<QWidget*> form;
    for (QWidget* w = folderField(); w && w != m_iconField; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && w->focusPolicy() & Qt::TabFocus) {
            form.append(w);
        }
    }
    QWidget::setTabOrder(m_iconField, m_swatch);
    QWidget* previous = m_swatch;
    for (QWidget* next : form) {
        QWidget::setTabOrder(previous, next);
        previous = next;
    }
}

void ItemEditor::store()
{
    const std::optional<VaultItem>& edited = VaultViewState::instance().editedItem();
    if (!edited) {
        if (m_callbacks.saved) {
            m_callbacks.saved();
        }
        return;
    }
    if (m_saving) {
        return;
    }
    VaultItem item = formOnto(*edited);
    if (edited->folderId.value_or(NoFolderId) != item.folderId.value_or(NoFolderId)) {
        item.order = 10000; // the end of the new folder
    }
    item.color = VaultColors::textOf(m_chosenColour);
    item.icon = m_iconField->text();
    // An attachment's time changes only with the attachment; the others are left as stored. Its
    // editor's save is not the only change: a blank picture left unsaved in the picture editor, or a
    // deleted picture or voice note, changes it too, and the pass only sends a file whose time moved.
    const QDateTime now = QDateTime::currentDateTime();
    const bool pictureChanged = AppState::instance().pictureChanged || pictureTouched();
    const bool voiceNoteChanged = AppState::instance().audioChanged || voiceNoteTouched();
    item.imageTime = pictureChanged ? std::optional<QDateTime>(now) : std::nullopt;
    item.audioTime = voiceNoteChanged ? std::optional<QDateTime>(now) : std::nullopt;
    item.photoTime.reset();
    m_saving = true;
    startGuarded(QStringLiteral("Edit item"),
                 storeEdit(QPointer<ItemEditor>(this), *edited, std::move(item)));
}

QCoro::Task<void> ItemEditor::storeEdit(QPointer<ItemEditor> self, VaultItem base, VaultItem item)
{
    const qint64 id = item.id.value_or(-1);
    // The attachments go only when the user changed them here: one brought by a synchronisation
    // since the page opened is not put back to what the page read.
    const ItemRepository::AttachmentEdit picture{
        self->pictureTouched() || AppState::instance().pictureChanged, self->picture()};
    const ItemRepository::AttachmentEdit voiceNote{
        self->voiceNoteTouched() || AppState::instance().audioChanged, self->voiceNote()};
    ItemMerge::Result merged;
    try {
        auto editing = ItemRepository::saveEdit(std::move(base), std::move(item), picture, voiceNote);
        merged = co_await editing;
    } catch (...) {
        if (self) {
            self->m_saving = false;
        }
        throw;
    }
    VaultViewState::instance().setSelectedItemId(id);
    if (merged.rowChanged) {
        Feedback::sink().successToast(translate(
            merged.overridden.isEmpty() ? QStringLiteral("edit_merged") : QStringLiteral("edit_overrode")));
    }
    if (self) {
        self->m_saving = false;
        if (self->m_callbacks.saved) {
            self->m_callbacks.saved();
        }
    }
}

} // namespace kavira
