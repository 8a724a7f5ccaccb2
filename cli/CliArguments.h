#pragma once

#include "VaultArguments.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kavira::cli {

// kavira-cli [--service URL] [--signature-secret-file FILE] [--verbose] COMMAND ARGUMENTS...
//   create-account EMAIL [--hint TEXT]
//   activate EMAIL CODE
//   sign-in EMAIL
//   lock
//   log-out
//   and the vault commands of VaultArguments.h.
// The master password never comes from the command line.
struct CliArguments
{
    std::optional<QString> serviceUrl;
    std::optional<QString> signatureSecretFile;
    bool verbose = false;
    bool help = false;
    QString command;
    // The command's positional arguments (EMAIL, CODE).
    QStringList operands;
    std::optional<QString> hint;
    // Set for a vault command (sync, folders, items, add-item, ...).
    std::optional<VaultArguments> vault;

    // Throws UsageError for an unknown command or option, a missing value or a wrong number of
    // operands. "--help" anywhere gives help = true and nothing else is checked.
    static CliArguments parse(const QStringList& arguments);
    static QString usage();
};

} // namespace kavira::cli
