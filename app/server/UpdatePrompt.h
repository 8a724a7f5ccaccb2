#pragma once

#include <QUrl>

#include <optional>

namespace kavira {

// The page over which the version check shows its update dialog; the application window
// implements it.
class UpdatePrompt
{
public:
    virtual ~UpdatePrompt() = default;
    // Show the warning dialog "update_app" / "update_app_message" with the confirm button
    // "update_button" and, when mayDecline, the button "cancel". Confirm opens upgradeUrl in the
    // browser and leaves the dialog open; it does nothing when there is no openable address.
    virtual void showUpdateDialog(const std::optional<QUrl>& upgradeUrl, bool mayDecline) = 0;
};

} // namespace kavira
