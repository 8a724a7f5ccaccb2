#pragma once

#include "shell/ui/OverlayDialog.h"

#include <QUrl>

#include <functional>
#include <optional>

class QPushButton;

namespace kavira {

// The warning that a newer version exists: "update_button" opens the download page in the browser
// and leaves the dialog open; "cancel" closes it and is offered only when the update may be
// declined. An update that cannot be declined cannot be closed by Escape or a click beside it.
class UpdateDialog : public OverlayDialog
{
    Q_OBJECT

public:
    UpdateDialog(QWidget* host, std::optional<QUrl> upgradeUrl, bool mayDecline);

    // Shows the dialog over host's window without waiting for it.
    static UpdateDialog* open(QWidget* host, const std::optional<QUrl>& upgradeUrl, bool mayDecline);

    QPushButton* updateButton() const { return m_updateButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    // How the confirm button opens the address; the browser by default, nullptr restores it.
    static void setUrlOpener(std::function<void(const QUrl&)> opener);

private:
    std::optional<QUrl> m_upgradeUrl;
    QPushButton* m_updateButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};

} // namespace kavira
