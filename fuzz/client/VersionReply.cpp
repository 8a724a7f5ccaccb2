// The reply of the version check, and what the update dialog takes from it: whether to offer the
// update, whether it may be declined and which addresses may be opened in the browser.
#include "FuzzSupport.h"
#include "server/ReplyFormatError.h"
#include "server/VersionInfo.h"

#include <cmath>

using namespace kavira;
using fuzz::expect;

namespace {

void checkOpenable(const std::optional<QUrl>& url)
{
    if (!url) {
        return;
    }
    const QString scheme = url->scheme().toLower();
    expect(scheme == QStringLiteral("http") || scheme == QStringLiteral("https"),
           "only web addresses are handed to the browser");
    expect(!url->host().isEmpty(), "an address handed to the browser has a host");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<QJsonValue> body = fuzz::jsonBody(fuzz::bytesOf(data, size));
    if (!body) {
        return 0;
    }
    VersionInfo info;
    try {
        info = VersionInfo::read(*body);
    } catch (const ReplyFormatError&) {
        return 0;
    }
    if (info.version) {
        const std::optional<double> value = VersionInfo::decimalValue(*info.version);
        expect(!value || std::isfinite(*value), "a version number is finite");
        const bool offered = info.offersUpdate(QStringLiteral("1.0"));
        expect(!offered || (value && *value > 1.0), "an update is offered only for a greater version");
        expect(!info.offersUpdate(*info.version), "a version is not an update to itself");
    } else {
        expect(!info.offersUpdate(QStringLiteral("1.0")), "no version offers nothing");
    }
    expect(info.mayDecline() == (info.force.value_or(0) != 1), "only force 1 takes declining away");
    checkOpenable(info.openableUpgradeUrl());
    checkOpenable(info.openableHelpUrl());
    return 0;
}
