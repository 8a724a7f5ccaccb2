#pragma once

#include "screens/vault/EntryEditorPage.h"

#include <QColor>
#include <QPointer>
#include <qcoro/qcorotask.h>

class QLineEdit;
class QPushButton;

namespace kavira {

class ItemBadge;

// The right pane's "item_edit" page: the form filled from editedItem, with an icon row above it (a
// large preview badge, the one-character icon field, the colour swatch that opens the colour
// picker). Save writes the entry through editItem, waits for it, selects the entry and hands back
// to the pane, which shows its detail.
class ItemEditor : public EntryEditorPage
{
    Q_OBJECT

public:
    explicit ItemEditor(Callbacks callbacks, QWidget* parent = nullptr);

    QLineEdit* iconField() const { return m_iconField; }
    QPushButton* colourSwatch() const { return m_swatch; }
    ItemBadge* preview() const { return m_preview; }
    QColor chosenColour() const { return m_chosenColour; }
    void pickColour();

protected:
    void store() override;
    void showEvent(QShowEvent* event) override;

private:
    static QCoro::Task<void> pickInto(QPointer<ItemEditor> self);
    static QCoro::Task<void> storeEdit(QPointer<ItemEditor> self, VaultItem base, VaultItem item);
    void setChosenColour(const QColor& colour);
    void updatePreview();
    void orderTabs();

    QColor m_chosenColour;
    bool m_colourPicked = false;
    bool m_saving = false;
    bool m_tabsOrdered = false;
    ItemBadge* m_preview = nullptr;
    QLineEdit* m_iconField = nullptr;
    QPushButton* m_swatch = nullptr;
};

} // namespace kavira
