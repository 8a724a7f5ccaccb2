/*
 * Starts the application, runs its event loop and cleans up afterwards. The database engine and
 * the service settings are checked first, and a failure there shows a message box and returns 1 or
 * 2 before the root window is created. Problems with the language or the temporary folder are only
 * logged, and the start goes on. The root window has a block of its own, so it is destroyed before
 * the temporary folder is emptied for the last time, while the application object still exists.
 */
#include "shell/ui/ApplicationMain.h"

#include "attachments/TemporaryFolder.h"
#include "server/ServiceConfig.h"
#include "shell/AppLog.h"
#include "shell/LanguageChoice.h"
#include "shell/TextTable.h"
#include "shell/ui/AppRoot.h"
#include "shell/ui/Glyphs.h"
#include "shell/ui/GuardedApplication.h"
#include "shell/ui/PageRoutes.h"
#include "sync/SyncEngine.h"

#include <QDebug>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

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
        // SQLite usually returns a handle even when opening fails, and it must be closed. The
        // message above is copied first because it belongs to the handle; with a null handle
        // sqlite3_close() does nothing.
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
    // Throws when the file cannot be read; the steps below are then skipped, and the default
    // locale, Qt's own texts and the font stay as they were.
    loadTexts(language);
    QLocale::setDefault(QLocale(language));
    // installTranslator() does not take ownership, so the application as parent keeps the
    // translator alive while it is in use.
    auto* translator = new QTranslator(&app);
    // For ja_JP the search starts at qtbase_ja_JP and falls back to shorter names such as
    // qtbase_ja.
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
        // The list is in order of preference. For en_US the CJK family comes last and serves only
        // characters that the first two lack; for ja_JP and zh_CN it comes first, so their own
        // glyph shapes win.
        families << QStringLiteral("Noto Sans CJK SC");
    }
    font.setFamilies(families);
    font.setPixelSize(14);
    QApplication::setFont(font);
}

} // namespace

int runApplication(int argc, char** argv)
{
    GuardedApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kavira"));
    QCoreApplication::setApplicationName(QStringLiteral("Kavira"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    Glyphs::loadFont();

    QString problem;
    if (!checkDatabaseEngine(&problem)) {
        // This message and the next are fixed English text because no translation has been loaded
        // yet.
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
        // The window still opens after a failed load; translate() then shows keys in place of
        // texts.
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

    int status = 0;
    {
        AppRoot root;
        root.resize(AppRoot::kMinimumWidth, AppRoot::kMinimumHeight);
        root.show();
        status = app.exec();
    }
    // An exception must not leave the function here: waitForPending() still has to run and the
    // status of the event loop still has to be returned.
    try {
        TemporaryFolder::empty();
    } catch (const std::exception& e) {
        qWarning().noquote() << "temporary folder:" << e.what();
    }
    AppLog::instance().waitForPending();
    return status;
}

} // namespace kavira
