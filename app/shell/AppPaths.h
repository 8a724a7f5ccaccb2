#pragma once

#include <QString>

#include <stdexcept>

namespace kavira {

// Where the application keeps its files.
class AppPaths
{
public:
    // The platform could not name a folder the application needs.
    class Unavailable : public std::runtime_error
    {
    public:
        explicit Unavailable(const std::string& what) : std::runtime_error(what) {}
    };

    // Absolute path of the current user's Documents folder. Throws Unavailable when the
    // platform reports none; callers let it propagate.
    static QString documentsDirectory();

    // The folder of the vault databases: "databases" in the per-user application-data folder.
    // A fixed per-user location, so a vault is found again whatever folder the program was
    // started from. Not created here.
    static QString databasesDirectory();
};

} // namespace kavira
