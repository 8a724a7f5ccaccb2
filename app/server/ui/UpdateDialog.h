#pragma once

#include <QDialog>
#include <QUrl>

#include <functional>
#include <optional>

class QPushButton;

namespace kavira {

// The warning that a newer version exists: "update_button" opens the download page in the browser
// and leaves the dialog open; "cancel" closes it and is offered only when the update may be declined.
// An update that cannot be declined cannot be closed by Escape or the window's close button either.
class UpdateDialog : public QDialog
{
    Q_OBJECT

public:
    UpdateDialog(std::optional<QUrl> upgradeUrl, bool mayDecline, QWidget* parent = nullptr);

    // Shows the dialog over parent without waiting for it.
    static UpdateDialog* open(QWidget* parent, const std::optional<QUrl>& upgradeUrl, bool mayDecline);

    QPushButton* updateButton() const { return m_updateButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    // How the confirm button opens the address; the browser by default (tests replace it).
    static void setUrlOpener(std::function<void(const QUrl&)> opener);

public Q_SLOTS:
    void reject() override;

private:
    std::optional<QUrl> m_upgradeUrl;
    bool m_mayDecline = true;
    QPushButton* m_updateButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};

} // namespace kavira
