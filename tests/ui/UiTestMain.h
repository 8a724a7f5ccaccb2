/*
 * Supplies a macro that expands to the whole main() of one test program, which therefore uses it
 * once, at the end of its source. Whatever QApplication reads at start-up is set before it is
 * built; font, texts and theme follow, and the test object comes last.
 */
#pragma once

// The main() of every widget test: a fresh temporary home (documents, settings, databases), the
// offscreen platform, the icon font, the English texts and the light theme, then the test class.

#include "shell/TextTable.h"
#include "shell/ui/Glyphs.h"
#include "shell/ui/Theme.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

// The temporary home is declared first and so destroyed last, after the test object and the
// application. QApplication picks its platform when constructed, so the variable must be set
// earlier; a value already present is kept, so running with QT_QPA_PLATFORM=xcb uses that platform
// instead. The result of qExec becomes the exit code, 0 when no test failed.
#define KAVIRA_UI_TEST_MAIN(TestClass)                                                                       \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        QTemporaryDir home;                                                                                  \
        kavira::test::isolateEnvironment(home.path());                                                       \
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
