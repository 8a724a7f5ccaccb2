/*
 * Edits one folder's name, colour and icon text beside a live preview badge. open() shows the
 * frame at once and starts load(), whose result goes to showFolder(), which fills the inputs and
 * reveals them. Colour changes pass through setChosenColour(), so m_chosenColour, the swatch and
 * the badge stay in step. confirm() checks the name, starts writing a changed copy of the folder
 * that was read, and closes the dialog.
 */
#include "screens/vault/EditFolderDialog.h"

#include "screens/vault/ColourPickerDialog.h"
#include "screens/vault/FolderBadge.h"
#include "screens/vault/FolderNameField.h"
#include "screens/vault/IconControls.h"
#include "screens/vault/VaultColors.h"
#include "screens/vault/VaultViewState.h"
#include "shell/LocaleKeys.h"
#include "shell/TextTable.h"
#include "shell/ui/Glyphs.h"
#include "shell/ui/Guarded.h"
#include "shell/ui/Theme.h"
#include "store/FolderRepository.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kavira {

EditFolderDialog::EditFolderDialog(QWidget* host, qint64 folderId)
    : DialogFrame(host, translate(LocaleKey::EditFolder), {QStringLiteral("Save"), Glyph::Check},
                  {QStringLiteral("Cancel"), Glyph::Close}),
      m_folderId(folderId), m_chosenColour(QColor::fromRgba(VaultColors::NoColour))
{
    // Everything below stays hidden until the folder has been read.
    m_content = new QWidget(card());
    m_content->setObjectName(QStringLiteral("editFolderContent"));
    auto* layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* iconRow = new QHBoxLayout;
    iconRow->setSpacing(16);
    m_preview = new FolderBadge(folderId, std::nullopt, std::nullopt, FolderBadge::Size::Large, m_content);
    iconRow->addWidget(m_preview);
    m_iconField = IconControls::iconField(m_content, [this] { updatePreview(); });
    iconRow->addWidget(m_iconField);
    m_swatch = IconControls::colourSwatch(m_content);
    connect(m_swatch, &QPushButton::clicked, this,
            [this] { startGuarded(QStringLiteral("PickFolderColour"), pickColour(this)); });
    iconRow->addWidget(m_swatch);
    iconRow->addStretch(1);
    layout->addLayout(iconRow);

    layout->addSpacing(20);
    auto* nameLabel = new QLabel(QStringLiteral("Folder Name"), m_content);
    layout->addWidget(nameLabel);
    layout->addSpacing(6);
    m_nameField = new FolderNameField(m_content);
    layout->addWidget(m_nameField);

    m_content->hide();
    contentLayout()->addWidget(m_content);
    // Must come after the badge, icon field and swatch exist: it styles the swatch and, through
    // updatePreview(), reads the icon text.
    setChosenColour(m_chosenColour);
    connect(&Theme::instance(), &Theme::changed, this, [this] { setChosenColour(m_chosenColour); });
}

EditFolderDialog* EditFolderDialog::open(QWidget* host, qint64 folderId)
{
    auto* dialog = new EditFolderDialog(host, folderId);
    // Qualified because the static open() of this class hides the inherited one.
    dialog->OverlayDialog::open();
    startGuarded(QStringLiteral("EditFolder"), load(dialog, folderId));
    return dialog;
}

QCoro::Task<void> EditFolderDialog::load(QPointer<EditFolderDialog> self, qint64 folderId)
{
    std::optional<Folder> folder = co_await FolderRepository::getFolder(folderId);
    // The dialog may have been destroyed during the read; the static coroutine holds only a
    // QPointer, so it can tell.
    if (self) {
        self->showFolder(std::move(folder));
    }
}

void EditFolderDialog::showFolder(std::optional<Folder> folder)
{
    m_folder = std::move(folder);
    if (!m_folder) {
        return;
    }
    // Name and icon are filled in once, so another call would not overwrite what was typed since.
    if (!m_nameFilled) {
        m_nameField->setText(m_folder->name.value_or(QString()));
        m_nameFilled = true;
    }
    // A colour the user picked wins over the stored one.
    if (!m_colourPicked) {
        setChosenColour(VaultColors::colourOf(m_folder->color));
    }
    if (!m_iconFilled) {
        m_iconField->setText(m_folder->icon.value_or(QString()));
        m_iconFilled = true;
    }
    updatePreview();
    m_content->show();
    m_nameField->lineEdit()->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<void> EditFolderDialog::pickColour(QPointer<EditFolderDialog> self)
{
    // The current colour is read before the wait; afterwards the dialog may be gone or closing,
    // and then the pick is dropped.
    const QColor picked =
        co_await ColourPickerDialog::pick(self, translate(LocaleKey::SelectColor), self->m_chosenColour);
    if (self && !self->isClosing()) {
        self->m_colourPicked = true;
        self->setChosenColour(picked);
    }
}

void EditFolderDialog::setChosenColour(const QColor& colour)
{
    m_chosenColour = colour;
    m_swatch->setStyleSheet(ColourPickerDialog::swatchStyle(colour));
    updatePreview();
}

void EditFolderDialog::updatePreview()
{
    m_preview->setPreview(m_chosenColour, m_iconField->text());
}

void EditFolderDialog::confirm()
{
    const QString name = m_nameField->text();
    if (name.isEmpty()) {
        m_nameField->setError(QStringLiteral("error folder"));
        return;
    }
    m_nameField->setError(QString());
    // The folder may keep its own name; only another folder's exact name is refused.
    const QList<Folder>& folders = VaultViewState::instance().folderList();
    // The comparison is exact. Editing folder 7 named "Work", its own row is skipped, "Work" on
    // folder 9 is refused and "work" on folder 9 is accepted. A folder without a name never
    // matches.
    if (std::any_of(folders.begin(), folders.end(),
                    [&](const Folder& f) { return f.id != m_folderId && f.name == name; })) {
        m_nameField->setError(QStringLiteral("The folder already exists."));
        return;
    }
    if (m_folder) {
        // Starting from the folder as read keeps the values this dialog does not edit.
        Folder changed = *m_folder;
        changed.name = name;
        changed.color = VaultColors::textOf(m_chosenColour);
        changed.icon = m_iconField->text();
        // The write is started, not awaited: the dialog closes without waiting for its result.
        startGuarded(QStringLiteral("EditFolder"), FolderRepository::editFolder(std::move(changed)));
    }
    accept();
}

} // namespace kavira
