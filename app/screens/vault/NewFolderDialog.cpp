/*
 * Checks the typed name against the folder list the vault view already holds, then starts the
 * creation and closes without awaiting its result.
 */
#include "screens/vault/NewFolderDialog.h"

#include "screens/vault/FolderNameField.h"
#include "screens/vault/VaultViewState.h"
#include "shell/LocaleKeys.h"
#include "shell/TextTable.h"
#include "shell/ui/Glyphs.h"
#include "shell/ui/Guarded.h"
#include "store/FolderRepository.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace kavira {

NewFolderDialog::NewFolderDialog(QWidget* host)
    : DialogFrame(host, translate(LocaleKey::NewFolder), {translate(LocaleKey::Create), Glyph::Check},
                  {translate(LocaleKey::Cancel), Glyph::Close})
{
    auto* label = new QLabel(translate(LocaleKey::FolderName), card());
    label->setTextFormat(Qt::PlainText);
    contentLayout()->addWidget(label);
    contentLayout()->addSpacing(6);
    m_nameField = new FolderNameField(card());
    contentLayout()->addWidget(m_nameField);
}

NewFolderDialog* NewFolderDialog::open(QWidget* host)
{
    auto* dialog = new NewFolderDialog(host);
    // Qualified because the static open(QWidget*) hides the inherited open() by name.
    dialog->OverlayDialog::open();
    return dialog;
}

void NewFolderDialog::confirm()
{
    const QString name = m_nameField->text();
    if (name.isEmpty()) {
        m_nameField->setError(translate(LocaleKey::FolderNameNull));
        return;
    }
    // Clears the message of an earlier attempt before the next check may set its own.
    m_nameField->setError(QString());
    // Exact comparison: case and spaces count, and the pseudo-folders' shown names are taken too.
    const QList<Folder>& folders = VaultViewState::instance().folderList();
    // With "Work" in the list, "Work" is refused, while "work" passes.
    if (std::any_of(folders.begin(), folders.end(), [&](const Folder& f) { return f.name == name; })) {
        m_nameField->setError(translate(LocaleKey::FolderExists));
        return;
    }
    // accept() follows at once, so the dialog does not stay open to show a creation that fails
    // later.
    startGuarded(QStringLiteral("NewFolder"), FolderRepository::createFolder(name));
    accept();
}

} // namespace kavira
