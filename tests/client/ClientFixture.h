#pragma once

// Fixture of the wire-form tests: a fake server, the transport pointed at it, the English texts
// loaded, and a log of the NetworkFailed events.

#include "FakeServer.h"
#include "VaultFixture.h"
#include "server/ApiClient.h"
#include "server/ApiTransport.h"
#include "server/ServiceConfig.h"
#include "session/AppState.h"
#include "shell/TextTable.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <memory>

namespace kavira::test {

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
