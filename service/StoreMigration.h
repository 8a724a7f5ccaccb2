#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace kavira::service {

// A migration that must not run or did not verify; nothing was committed.
class MigrationError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// "kavira-service migrate": copies an SQLite data folder (accounts, activation codes, tokens, activation
// counts, folders, entries and attachment files) into an empty PostgreSQL database, in one transaction.
// Before the commit it reads everything back from the database and compares the number of rows and a
// SHA-256 over every value of every table, and over every file's bytes, with what it read from the
// folder; any difference rolls the whole copy back. A database that already holds accounts is refused.
// The service must not run on the folder meanwhile.
class StoreMigration
{
public:
    struct Summary
    {
        std::uint64_t accounts = 0;
        std::uint64_t tokens = 0;
        std::uint64_t folders = 0;
        std::uint64_t items = 0;
        std::uint64_t files = 0;
        std::uint64_t fileBytes = 0;
    };

    // Throws MigrationError (or std::runtime_error from a store) with a message a person can act on.
    static Summary run(const std::filesystem::path& dataDir, const std::string& databaseUrl);
};

} // namespace kavira::service
