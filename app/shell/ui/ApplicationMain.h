#pragma once

#include <QtGlobal>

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
