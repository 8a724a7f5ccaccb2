/*
 * Lays the form's fields over an empty VaultItem, starts its creation with the picture and voice
 * note, and reports back without awaiting the result.
 */
#include "screens/vault/NewItemEditor.h"

#include "shell/ui/Guarded.h"
#include "store/ItemRepository.h"

namespace kavira {

NewItemEditor::NewItemEditor(Callbacks callbacks, QWidget* parent)
    : EntryEditorPage(Kind::New, std::move(callbacks), parent)
{}

void NewItemEditor::store()
{
    startGuarded(QStringLiteral("Create item"),
                 ItemRepository::createItem(formOnto(VaultItem{}), picture(), voiceNote()));
    if (m_callbacks.saved) {
        m_callbacks.saved();
    }
}

} // namespace kavira
