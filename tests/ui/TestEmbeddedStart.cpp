// The start for a host that owns the window and the message loop (the Windows host's engine):
// the application object and the root window come up without an event loop, and finishing leaves
// nothing behind, so that a later start works again.
#include "main/AppRoot.h"
#include "main/ApplicationMain.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

class TestEmbeddedStart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsAndFinishesTwice();
};

void TestEmbeddedStart::startsAndFinishesTwice()
{
    char name[] = "kavira";
    char* argv[] = {name, nullptr};
    int argc = 1;
    // Twice: a start after a finish meets no application object left over (Qt allows only one).
    for (int round = 1; round <= 2; ++round) {
        int status = -1;
        QPointer<QWidget> root = kaviraStartEmbedded(&argc, argv, &status);
        QVERIFY2(root, qPrintable(QStringLiteral("round %1, status %2").arg(round).arg(status)));
        QCOMPARE(status, 0);
        QVERIFY(qobject_cast<QApplication*>(QCoreApplication::instance()));
        QVERIFY(qobject_cast<kavira::AppRoot*>(root.data()));
        // The host shows it, as its child, once it has adopted it.
        QVERIFY(!root->isVisible());
        QCOMPARE(root->minimumSize(),
                 kavira::AppRoot::minimumSizeFor(QGuiApplication::primaryScreen()->availableGeometry()));
        QCOMPARE(root->size(), root->minimumSize());

        // While one runs, another start is refused and the running one is left alone.
        int again = -1;
        QCOMPARE(kaviraStartEmbedded(&argc, argv, &again), nullptr);
        QCOMPARE(again, 1);
        QVERIFY(root);

        if (round == 1) {
            // The keyboard works from the first page on: Enter on the focused start button presses
            // it, as it does everywhere in the program (before, only once a dialog had been open).
            root->show();
            root->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(root));
            QPushButton* start = nullptr;
            for (QPushButton* button : root->findChildren<QPushButton*>()) {
                if (button->isVisible() && button->objectName() == QLatin1String("primaryButton")) {
                    start = button;
                }
            }
            QVERIFY(start);
            QPointer<QPushButton> startGuard(start);
            start->setFocus();
            QTest::keyClick(start, Qt::Key_Return);
            QTRY_VERIFY(startGuard.isNull() || !startGuard->isVisible());
        }

        kaviraFinishEmbedded();
        QVERIFY(root.isNull());
        QCOMPARE(QCoreApplication::instance(), nullptr);
    }
}

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toUtf8());
    qunsetenv("XDG_DOCUMENTS_DIR");
    QDir(home.path()).mkpath(QStringLiteral("Documents"));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A start without a known service stops at a message box; this one has one.
    qputenv("KAVIRA_SERVICE_URL", "http://127.0.0.1:9/");
    qputenv("KAVIRA_SIGNATURE_SECRET", "0123456789abcdef");
    TestEmbeddedStart test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestEmbeddedStart.moc"
