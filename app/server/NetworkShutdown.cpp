#include "server/NetworkShutdown.h"

#include "server/ApiClient.h"
#include "server/DownloadClient.h"

#include <QCoreApplication>
#include <QEvent>

namespace kavira {

void releaseNetworkManagers()
{
    // First the replies whose exchanges ended (each is deleted later), while their manager lives.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ApiClient::instance().releaseManager();
    DownloadClient::instance().releaseManager();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace kavira
