#pragma once

#include "screens/vault/EntryEditorPage.h"

namespace kavira {

// The right pane's "item_new" page: an empty form. Save starts createItem (which gives the entry
// its icon character, the default colour and the last place in its folder) without waiting and
// hands back to the pane at once; the new entry is selected when ItemCreated arrives.
class NewItemEditor : public EntryEditorPage
{
    Q_OBJECT

public:
    explicit NewItemEditor(Callbacks callbacks, QWidget* parent = nullptr);

protected:
    void store() override;
};

} // namespace kavira
