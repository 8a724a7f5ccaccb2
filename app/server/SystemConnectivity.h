#pragma once

#include "server/Connectivity.h"

namespace kavira {

// The platform's connectivity service (QNetworkInformation with a backend that reports
// reachability). Without such a backend (no D-Bus, no NetworkManager) the state is unknown and
// every request is sent. A loopback target needs no network connection and is never held back:
// a service on this machine stays reachable on a machine that is offline.
class SystemConnectivity : public Connectivity
{
public:
    bool reportsNoConnection(const QUrl& target) override;
};

} // namespace kavira
