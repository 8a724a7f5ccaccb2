#pragma once

namespace kavira {

// Deletes the process's network managers while the application object is still whole, and runs the
// deletions they queue. A manager left to the application object's destructor goes after the event
// dispatcher: the connection objects that its teardown hands to deleteLater are then never deleted
// (the leak checker reported them at exit in about one run in a hundred). Called after the last
// exchange, once whatever awaits a reply is gone, before the application object goes; an exchange
// after it would make a new manager.
void releaseNetworkManagers();

} // namespace kavira
