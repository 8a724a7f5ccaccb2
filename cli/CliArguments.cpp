/*
 * Turns the command line into a CliArguments value in three stages: a scan for help, the options
 * before the command, then the command with what follows it. A command that VaultArguments knows
 * is handed over with the rest of the list; the others are checked here against a table of operand
 * counts. One index runs through the second and third stages, and optionValue moves it when a
 * value sits in an argument of its own. Whatever does not fit is thrown as UsageError, so a result
 * without help set has a known command and the right number of operands.
 */
#include "CliArguments.h"

#include "UsageError.h"

#include <map>

namespace kavira::cli {

namespace {

// Number of operands of each command.
const std::map<QString, qsizetype>& commands()
{
    static const std::map<QString, qsizetype> table{
        {QStringLiteral("create-account"), 1}, {QStringLiteral("activate"), 2},
        {QStringLiteral("sign-in"), 1},        {QStringLiteral("lock"), 0},
        {QStringLiteral("log-out"), 0},
    };
    return table;
}

// "--name VALUE" or "--name=VALUE"; advances index past what it used.
std::optional<QString> optionValue(const QStringList& arguments, qsizetype& index, const QString& name)
{
    const QString& argument = arguments[index];
    // The cut comes after the first '=', so "--hint=a=b" gives "a=b", and "--hint=" gives an empty
    // value, which still counts as given.
    if (argument.startsWith(name + QLatin1Char('='))) {
        return argument.mid(name.size() + 1);
    }
    // index is left alone here, so the caller can try the next option name on the same argument.
    if (argument != name) {
        return std::nullopt;
    }
    if (index + 1 >= arguments.size()) {
        throw UsageError(name.toStdString() + " needs a value");
    }
    // index stays on the value, and the caller's loop then steps past it: with "--service" at 0
    // and its value at 1, parsing goes on at 2.
    return arguments[++index];
}

} // namespace

QString CliArguments::usage()
{
    return QStringLiteral(
               "usage: kavira-cli [--service URL] [--signature-secret-file FILE] [--verbose] COMMAND ...\n"
               "\n"
               "commands:\n"
               "  create-account EMAIL [--hint TEXT]   register a new account; the activation code is "
               "mailed\n"
               "  activate EMAIL CODE                  activate the account with the mailed code, then sign "
               "in\n"
               "  sign-in EMAIL                        sign in; unlocks the local vault when there is one,\n"
               "                                       else creates it afresh\n"
               "The token of a sign-in is kept in the local vault, encrypted with the master password; the\n"
               "vault commands below go on with it (after checking the master password against the vault)\n"
               "and sign in again only when the service no longer takes it.\n"
               "  lock                                 lock the vault (removes the temporary files)\n"
               "  log-out                              log out and delete this machine's copy of the vault\n"
               "\n"
               "The master password is read from KAVIRA_MASTER_PASSWORD or asked for without echo; it is\n"
               "never given on the command line. The service address and signature secret come from\n"
               "--service / --signature-secret-file, KAVIRA_SERVICE_URL and KAVIRA_SIGNATURE_SECRET or\n"
               "KAVIRA_SIGNATURE_SECRET_FILE, or kavira.conf (service_url, signature_secret_file) in the\n"
               "configuration folder.\n"
               "\n"
               "exit status: 0 done, 1 refused by the service, 2 network or transport failure, 3 wrong\n"
               "local master password, 4 account not activated yet, 64 usage error, 74 local file or\n"
               "database failure\n"
               "\n") +
           VaultArguments::usage();
}

CliArguments CliArguments::parse(const QStringList& arguments)
{
    CliArguments parsed;
    // The scan cannot tell values from options, so "--hint -h" asks for help as well.
    for (const QString& argument : arguments) {
        if (argument == QStringLiteral("--help") || argument == QStringLiteral("-h")) {
            parsed.help = true;
            return parsed;
        }
    }
    qsizetype index = 0;
    // Options before the command.
    for (; index < arguments.size(); ++index) {
        const QString& argument = arguments[index];
        if (!argument.startsWith(QLatin1Char('-'))) {
            break;
        }
        if (const auto url = optionValue(arguments, index, QStringLiteral("--service"))) {
            parsed.serviceUrl = url;
        } else if (const auto file =
                       optionValue(arguments, index, QStringLiteral("--signature-secret-file"))) {
            parsed.signatureSecretFile = file;
        } else if (argument == QStringLiteral("--verbose")) {
            parsed.verbose = true;
        } else {
            throw UsageError("unknown option " + argument.toStdString());
        }
    }
    if (index >= arguments.size()) {
        throw UsageError("no command given");
    }
    // Stepping past the command here lets both the vault branch and the loop below start at its
    // first argument.
    parsed.command = arguments[index++];
    if (VaultArguments::isCommand(parsed.command)) {
        // For a vault command the operands are inside parsed.vault; parsed.operands stays empty.
        parsed.vault = VaultArguments::parse(parsed.command, arguments.mid(index));
        return parsed;
    }
    const auto command = commands().find(parsed.command);
    if (command == commands().end()) {
        throw UsageError("unknown command " + parsed.command.toStdString());
    }
    for (; index < arguments.size(); ++index) {
        const QString& argument = arguments[index];
        // For the other commands "--hint" falls through to the unknown option error.
        if (parsed.command == QStringLiteral("create-account")) {
            if (const auto hint = optionValue(arguments, index, QStringLiteral("--hint"))) {
                parsed.hint = hint;
                continue;
            }
        }
        // Only two dashes are refused after the command; "-x" becomes an operand, while before the
        // command a single dash already marks an option.
        if (argument.startsWith(QStringLiteral("--"))) {
            throw UsageError("unknown option " + argument.toStdString() + " for " +
                             parsed.command.toStdString());
        }
        parsed.operands.append(argument);
    }
    // CliCommands indexes operands without looking at their number, so this check must stay exact.
    // "activate" with the address alone has 1 where the table says 2, and throws "activate takes 2
    // arguments".
    if (parsed.operands.size() != command->second) {
        throw UsageError(parsed.command.toStdString() + " takes " + std::to_string(command->second) +
                         (command->second == 1 ? " argument" : " arguments"));
    }
    return parsed;
}

} // namespace kavira::cli
