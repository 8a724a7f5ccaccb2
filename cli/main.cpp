// kavira-cli: sign in, create and activate accounts, lock and log out from the command line,
// over the same core as the application.
#include "CliArguments.h"
#include "CliCommands.h"
#include "ExitStatus.h"
#include "UsageError.h"
#include "server/NetworkShutdown.h"
#include "shell/TextTable.h"

#include <QCoreApplication>
#include <qcoro/qcorotask.h>

#include <cstdio>
#include <exception>

namespace {

bool g_verbose = false;

// The core's diagnostic lines only with --verbose; warnings always.
void printMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if ((type == QtDebugMsg || type == QtInfoMsg) && !g_verbose) {
        return;
    }
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The same names as the application, so both find the same vaults, preferences and
    // configuration file.
    QCoreApplication::setOrganizationName(QStringLiteral("Kavira"));
    QCoreApplication::setApplicationName(QStringLiteral("Kavira"));

    using namespace kavira::cli;
    CliArguments arguments;
    try {
        arguments = CliArguments::parse(QCoreApplication::arguments().mid(1));
    } catch (const UsageError& error) {
        std::fprintf(stderr, "kavira-cli: %s\n\n%s", error.what(),
                     CliArguments::usage().toUtf8().constData());
        return ExitStatus::Usage;
    }
    if (arguments.help) {
        std::fputs(CliArguments::usage().toUtf8().constData(), stdout);
        return ExitStatus::Done;
    }
    g_verbose = arguments.verbose;
    qInstallMessageHandler(printMessage);

    try {
        kavira::loadTexts(QStringLiteral("en_US"));
    } catch (const std::exception& error) {
        qWarning("kavira-cli: texts not found (%s); showing text keys", error.what());
    }

    CliCommands commands(arguments);
    const int status = QCoro::waitFor(commands.run());
    // Deliver what is still queued (a NetworkFailed published at the very end).
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    kavira::releaseNetworkManagers();
    return status;
}
