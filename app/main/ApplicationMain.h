#pragma once

#include <QtGlobal>

class QWidget;

#if defined(KAVIRA_APP_LIBRARY)
#define KAVIRA_APP_EXPORT Q_DECL_EXPORT
#else
#define KAVIRA_APP_EXPORT Q_DECL_IMPORT
#endif

namespace kavira {

// The application's entry: prepares the toolkit, the window, the database engine and the
// service settings, shows the root window and runs until it closes. Returns the exit status.
KAVIRA_APP_EXPORT int runApplication(int argc, char** argv);

} // namespace kavira

extern "C" {

// For a host that owns the window and runs the message loop (the Windows host's engine, which finds
// these by name): everything runApplication does before its event loop, returning the root window
// not yet shown; the host's loop then drives the toolkit. Null when the start failed, with *status
// the exit status runApplication would have given. argc and argv must outlive the application.
KAVIRA_APP_EXPORT QWidget* kaviraStartEmbedded(int* argc, char** argv, int* status);
// Deletes the root window and ends what kaviraStartEmbedded started.
KAVIRA_APP_EXPORT void kaviraFinishEmbedded();
}
