#pragma once

// Fixture of the wire-form tests: a fake server, the transport pointed at it, the English texts
// loaded, and a log of the NetworkFailed events.

#include "FakeServer.h"
#include "VaultFixture.h"
#include "server/ApiClient.h"
#include "server/ApiTransport.h"
#include "server/DownloadClient.h"
#include "server/ServiceConfig.h"
#include "session/AppState.h"
#include "shell/TextTable.h"
#include "support/TestSupport.h"

#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

namespace kavira::test {

// A loopback port that was free a moment ago and has no listener now.
inline quint16 unusedPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
}

// Each way this build downloads attachments, named (the download tests run through every one).
inline std::vector<std::pair<const char*, DownloadClient::Backend>> downloadBackends()
{
    std::vector<std::pair<const char*, DownloadClient::Backend>> backends{
        {"Qt", DownloadClient::Backend::Qt}};
    if (DownloadClient::hasCurl()) {
        backends.emplace_back("libcurl", DownloadClient::Backend::Curl);
    }
    return backends;
}

class ClientFixture : public ::testing::Test
{
public:
    static inline const QString kSecret = QStringLiteral("Ab3#Zq9!mP2$xY7&");

protected:
    void SetUp() override
    {
        loadTextsFrom(QStringLiteral(KAVIRA_TEST_SOURCE_DIR "/resource/locale"), QStringLiteral("en_US"));
        server = std::make_unique<FakeServer>();
        ServiceConfig::install(ServiceConfig::fromValues(server->baseUrl(), kSecret));
        failures = std::make_unique<EventRecorder<NetworkFailed>>();
    }
    void TearDown() override
    {
        ApiTransport::setClock({});
        ApiClient::instance().setConnectivity(nullptr);
        ApiClient::instance().resetLimits();
        DownloadClient::instance().resetLimits();
        ServiceConfig::uninstall();
        server.reset();
        failures.reset();
        TextTable::instance().clear();
        AppState::instance().reset();
        drainEvents();
    }

    std::unique_ptr<FakeServer> server;
    std::unique_ptr<EventRecorder<NetworkFailed>> failures;
};

} // namespace kavira::test
