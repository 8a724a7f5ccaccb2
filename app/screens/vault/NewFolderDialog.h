#pragma once

#include "shell/ui/DialogFrame.h"

namespace kavira {

class FolderNameField;

// Asks for the name of a new folder and creates it. The name must not be empty and must differ
// from every name in the folder list (the trash and no-folder names included, case and spaces
// counting).
class NewFolderDialog : public DialogFrame
{
    Q_OBJECT

public:
    // Opens the dialog over host's window and returns at once.
    static NewFolderDialog* open(QWidget* host);

    FolderNameField* nameField() const { return m_nameField; }

protected:
    void confirm() override;

private:
    explicit NewFolderDialog(QWidget* host);

    FolderNameField* m_nameField = nullptr;
};

} // namespace kavira
