#pragma once

#include <QObject>

namespace kavira {

// Enter and Return press the focused button, as Space does. Qt leaves Enter to a button only
// inside a QDialog; our pages and overlay dialogs are plain widgets, so one filter on the
// application does it for every button of the window.
class ButtonKeys : public QObject
{
    Q_OBJECT

public:
    // Installs the filter on the application once; later calls do nothing.
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

} // namespace kavira
