#pragma once

namespace kavira {

// Diagnostic output: started from a console, the program writes to that console. Started without
// one but under a debugger, it opens a console of its own; otherwise it has none (a double click
// shows no console window).
void prepareConsole();

} // namespace kavira
