#pragma once

#include <QApplication>

namespace kavira {

// The application object. An exception that escapes an event handler is caught here, logged and
// shown as an error toast instead of ending the program.
class GuardedApplication : public QApplication
{
    Q_OBJECT

public:
    GuardedApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace kavira
