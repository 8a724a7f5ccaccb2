#include "main/ApplicationMain.h"

#include "attachments/TemporaryFolder.h"
#include "main/AppRoot.h"
#include "main/GuardedApplication.h"
#include "main/PageRoutes.h"
#include "server/NetworkShutdown.h"
#include "server/ServiceConfig.h"
#include "shell/AppLog.h"
#include "shell/LanguageChoice.h"
#include "shell/TextTable.h"
#include "shell/ui/ButtonKeys.h"
#include "shell/ui/Glyphs.h"
#include "sync/SyncEngine.h"

#include <QDebug>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

#include <memory>
#include <sqlite3.h>

namespace kavira {

namespace {

// The database engine must work before any vault is opened: open and close a private in-memory
// database.
bool checkDatabaseEngine(QString* problem)
{
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        *problem = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        return false;
    }
    sqlite3_close(db);
    return true;
}

// Texts of the chosen language, Qt's own texts for its standard controls, and a font family list
// whose CJK face matches the language (Japanese and Chinese share code points but not glyph shapes).
void applyLanguage(const QString& language, QApplication& app)
{
    loadTexts(language);
    QLocale::setDefault(QLocale(language));
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale(language), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(translator);
    }
    QFont font = QApplication::font();
    QStringList families{QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")};
    if (language == QLatin1String("ja_JP")) {
        families.prepend(QStringLiteral("Noto Sans CJK JP"));
    } else if (language == QLatin1String("zh_CN")) {
        families.prepend(QStringLiteral("Noto Sans CJK SC"));
    } else {
        families << QStringLiteral("Noto Sans CJK SC");
    }
    font.setFamilies(families);
    font.setPixelSize(14);
    QApplication::setFont(font);
}

// Everything before the root window. 0, or the exit status of a start that failed (after telling
// the user why).
int prepareApplication(QApplication& app)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Kavira"));
    QCoreApplication::setApplicationName(QStringLiteral("Kavira"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    Glyphs::loadFont();
    // Enter presses the focused button on every page, not only once a dialog has installed it.
    ButtonKeys::install();

    QString problem;
    if (!checkDatabaseEngine(&problem)) {
        QMessageBox::critical(nullptr, QStringLiteral("Kavira"),
                              QStringLiteral("The SQLite database engine does not work: %1").arg(problem));
        return 1;
    }
    try {
        ServiceConfig::install(ServiceConfig::load());
    } catch (const std::exception& e) {
        QMessageBox::critical(
            nullptr, QStringLiteral("Kavira"),
            QStringLiteral("Kavira does not know its service: %1").arg(QString::fromUtf8(e.what())));
        return 2;
    }

    try {
        applyLanguage(LanguageChoice::choose(LanguageChoice::systemLocaleTag()), app);
    } catch (const std::exception& e) {
        qWarning().noquote() << "texts:" << e.what();
    }
    try {
        TemporaryFolder::empty();
    } catch (const std::exception& e) {
        qWarning().noquote() << "temporary folder:" << e.what();
    }
    TemporaryFolder::watchSession();
    SyncEngine::install();
    PageRoutes::registerAll();
    return 0;
}

// After the root window is gone.
void finishApplication()
{
    try {
        TemporaryFolder::empty();
    } catch (const std::exception& e) {
        qWarning().noquote() << "temporary folder:" << e.what();
    }
    AppLog::instance().waitForPending();
    releaseNetworkManagers();
}

// The application started by a host that runs the message loop (kaviraStartEmbedded).
struct EmbeddedApplication
{
    std::unique_ptr<GuardedApplication> app;
    std::unique_ptr<AppRoot> root;
};

EmbeddedApplication& embedded()
{
    static EmbeddedApplication application;
    return application;
}

} // namespace

int runApplication(int argc, char** argv)
{
    GuardedApplication app(argc, argv);
    if (const int status = prepareApplication(app)) {
        return status;
    }
    int status = 0;
    {
        AppRoot root;
        root.resize(root.startSize());
        root.show();
        status = app.exec();
    }
    finishApplication();
    return status;
}

} // namespace kavira

QWidget* kaviraStartEmbedded(int* argc, char** argv, int* status)
{
    kavira::EmbeddedApplication& application = kavira::embedded();
    if (application.app) {
        *status = 1;
        return nullptr;
    }
    application.app = std::make_unique<kavira::GuardedApplication>(*argc, argv);
    *status = kavira::prepareApplication(*application.app);
    if (*status != 0) {
        application.app.reset();
        return nullptr;
    }
    application.root = std::make_unique<kavira::AppRoot>();
    application.root->resize(application.root->startSize());
    return application.root.get();
}

void kaviraFinishEmbedded()
{
    kavira::EmbeddedApplication& application = kavira::embedded();
    if (!application.app) {
        return;
    }
    application.root.reset();
    kavira::finishApplication();
    application.app.reset();
}
