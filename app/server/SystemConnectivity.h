#pragma once

#include "server/Connectivity.h"

#include <QMetaObject>

#include <functional>

class QObject;

namespace kavira {

// The platform's connectivity service (QNetworkInformation with a backend that reports
// reachability). Without such a backend (no D-Bus, no NetworkManager) the state is unknown and
// every request is sent. A loopback target needs no network connection and is never held back:
// a service on this machine stays reachable on a machine that is offline.
class SystemConnectivity : public Connectivity
{
public:
    bool reportsNoConnection(const QUrl& target) override;

    // Calls onConnected (in context's thread, while context lives) whenever the platform reports a
    // connection again; never where no backend reports reachability.
    static QMetaObject::Connection whenConnected(QObject* context, std::function<void()> onConnected);
};

} // namespace kavira
