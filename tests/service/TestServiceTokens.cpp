// Sign-in tokens against a real SQLite store with a shifted clock: which ones an account keeps when
// a sign-in passes the cap.
#include "ServiceClock.h"
#include "SqliteServiceStore.h"
#include "Tokens.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace kavira::service {
namespace {

const std::string kEmail = "tokens@example.com";

class TokensTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kavira-tokens-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        setClock(0);
        clock = std::make_unique<ServiceClock>(m_dir + "/clock");
        store = std::make_unique<SqliteServiceStore>(m_dir + "/service.db");
        tokens = std::make_unique<Tokens>(*store, *clock);
        const auto id = store->createAccount(NewAccount{kEmail, kEmail, "not a real hash", "",
                                                        "11111111-2222-4333-8444-555555555555", clock->now()},
                                             ActivationCode{"not a real code", clock->now() + 3600});
        ASSERT_TRUE(id.has_value());
        store->activateAccount(*id);
        accountId = *id;
    }
    void TearDown() override
    {
        tokens.reset();
        store.reset();
        std::filesystem::remove_all(m_dir);
    }

    // The clock reads this many seconds later than the real one.
    void setClock(double offset) { std::ofstream(m_dir + "/clock") << offset; }
    bool works(const std::string& token)
    {
        try {
            tokens->authenticate(kEmail, token);
            return true;
        } catch (...) {
            return false;
        }
    }
    long long held()
    {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2((m_dir + "/service.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
        sqlite3_stmt* query = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM tokens", -1, &query, nullptr);
        sqlite3_step(query);
        const long long count = sqlite3_column_int64(query, 0);
        sqlite3_finalize(query);
        sqlite3_close(db);
        return count;
    }

    std::string m_dir;
    std::unique_ptr<ServiceClock> clock;
    std::unique_ptr<SqliteServiceStore> store;
    std::unique_ptr<Tokens> tokens;
    std::int64_t accountId = 0;
};

TEST_F(TokensTest, ADeviceInUseKeepsItsTokenWhateverSignInsComeBetween)
{
    const struct
    {
        const char* name;
        double lastUseAfter; // seconds after the device's sign-in; < 0: never used
        int signInsBetween;
        bool kept;
    } cases[] = {
        // A command-line client signs in for every command: 101 of them are nothing to a window.
        {"101 sign-ins, device used before", 30, 101, true},
        // The others come later than the device's last use and fill the cap: the device is used
        // less recently than every one of them.
        {"the cap of sign-ins after its last use", 30, Tokens::KeptPerAccount, false},
        // Used after the others arrived (one short of the cap with it), minutes after its sign-in:
        // the next sign-in finds it more recent than all of them.
        {"the cap of sign-ins before its last use", 600, Tokens::KeptPerAccount - 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double now = 1000.0 * (&c - cases) * 3600;
        setClock(now);
        const std::string device = tokens->issue(accountId);
        if (c.lastUseAfter < 300) {
            setClock(now + c.lastUseAfter);
            ASSERT_TRUE(works(device));
        }
        setClock(now + 300);
        std::vector<std::string> others;
        for (int i = 0; i < c.signInsBetween; ++i) {
            others.push_back(tokens->issue(accountId));
        }
        if (c.lastUseAfter >= 300) {
            setClock(now + c.lastUseAfter);
            ASSERT_TRUE(works(device));
        }
        setClock(now + 900);
        const std::string newest = tokens->issue(accountId);
        EXPECT_EQ(works(device), c.kept);
        EXPECT_TRUE(works(newest));
        EXPECT_TRUE(works(others.back()));
        EXPECT_LE(held(), Tokens::KeptPerAccount);
    }
}

} // namespace
} // namespace kavira::service
