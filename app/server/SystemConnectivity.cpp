/*
 * Answers two questions from the platform's reachability state: whether the machine is known to be
 * offline for a given address, and when a connection is back. Both use one backend that is loaded
 * on the first call and shared from then on. Without it the first answer is false and the second
 * is an empty connection handle.
 */
#include "server/SystemConnectivity.h"

#include "server/ServiceConfig.h"

#include <QDebug>
#include <QNetworkInformation>

namespace kavira {

namespace {
// Loads a backend once per process; null when none could be loaded.
QNetworkInformation* information()
{
    static QNetworkInformation* loaded = [] {
        if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
            qDebug() << "connectivity: no backend reports reachability; the state is unknown";
            return static_cast<QNetworkInformation*>(nullptr);
        }
        return QNetworkInformation::instance();
    }();
    return loaded;
}
} // namespace

bool SystemConnectivity::reportsNoConnection(const QUrl& target)
{
    if (ServiceConfig::isLoopbackHost(target.host())) {
        return false;
    }
    const QNetworkInformation* info = information();
    // Only Disconnected gives true; Unknown, Local and Site give false, as does a missing backend.
    return info && info->reachability() == QNetworkInformation::Reachability::Disconnected;
}

QMetaObject::Connection SystemConnectivity::whenConnected(QObject* context, std::function<void()> onConnected)
{
    QNetworkInformation* info = information();
    if (!info) {
        return {};
    }
    return QObject::connect(
        info, &QNetworkInformation::reachabilityChanged, context,
        [onConnected = std::move(onConnected)](QNetworkInformation::Reachability reachability) {
            // Runs on each change into either state, so going from Site to Online calls
            // onConnected a second time.
            if (reachability == QNetworkInformation::Reachability::Online ||
                reachability == QNetworkInformation::Reachability::Site) {
                onConnected();
            }
        });
}

} // namespace kavira
