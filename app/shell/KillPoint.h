#pragma once

// Named places where a test build can stop the process at once, as a crash or kill -9 would there,
// so that tests can check what the next start finds. KAVIRA_KILL_POINT(scope, "name") or
// KAVIRA_KILL_POINT(scope, "name", n) (the n-th time round a loop; scope names the operation, as
// "edit-item") compiles to nothing unless
// KAVIRA_KILL_POINTS is defined, which only the test-only library kavira_core_killpoints does
// (tests/killpoints): the program, the application library and kavira-cli contain no trace of them.
//
// A source file holding kill points must be listed in KAVIRA_KILL_POINT_SOURCES (app/CMakeLists.txt)
// so that the test library compiles it with the points.

#ifdef KAVIRA_KILL_POINTS

namespace kavira::killpoints {

// Stops the process with SIGKILL when the environment's KAVIRA_KILL_AT names this point:
// "scope/name", or "scope/name:n" for the n-th.
void reached(const char* scope, const char* name, int count = 0);

} // namespace kavira::killpoints

#define KAVIRA_KILL_POINT(...) ::kavira::killpoints::reached(__VA_ARGS__)

#else

#define KAVIRA_KILL_POINT(...) static_cast<void>(0)

#endif
