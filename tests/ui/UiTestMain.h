#pragma once

// The main() of every widget test: a fresh temporary home (documents, settings, databases), the
// offscreen platform, the icon font, the English texts and the light theme, then the test class.

#include "shell/TextTable.h"
#include "shell/ui/Glyphs.h"
#include "shell/ui/Theme.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#define KAVIRA_UI_TEST_MAIN(TestClass)                                                                       \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        QTemporaryDir home;                                                                                  \
        qputenv("HOME", home.path().toUtf8());                                                               \
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());                     \
        qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());                  \
        qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toUtf8());                       \
        qunsetenv("XDG_DOCUMENTS_DIR");                                                                      \
        QDir(home.path()).mkpath(QStringLiteral("Documents"));                                               \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {                                                \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                                         \
        }                                                                                                    \
        QApplication app(argc, argv);                                                                        \
        QCoreApplication::setOrganizationName(QStringLiteral("Kavira"));                                     \
        QCoreApplication::setApplicationName(QStringLiteral("Kavira"));                                      \
        kavira::Glyphs::loadFont();                                                                          \
        kavira::loadTexts(QStringLiteral("en_US"));                                                          \
        kavira::Theme::instance().apply(false);                                                              \
        TestClass test;                                                                                      \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
