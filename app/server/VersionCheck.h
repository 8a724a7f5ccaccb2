#pragma once

#include <qcoro/qcorotask.h>

namespace kavira {

class UpdatePrompt;

// Once per program start: reports this machine to the service and asks for the newest version.
class VersionCheck
{
public:
    // The version built into the program, compared as a decimal number.
    static constexpr char kInstalledVersion[] = "1.0";

    // Sends v2/api/apps/versionInfo (name, device_id, device, device_type, device_version, ts),
    // keeps the reply in AppState (a refused reply too: it just has no version) and shows the
    // update dialog on page when the offered version is greater than the installed one. A
    // transport failure shows nothing here (NetworkFailed was published); a reply of the wrong
    // form stores nothing and shows nothing. Never throws. page must outlive the check.
    static QCoro::Task<void> checkForUpdate(UpdatePrompt& page);
};

} // namespace kavira
