#pragma once

namespace kavira {

class AppEngine;

// Registers the native plugin libraries with the running engine, each under its fixed name.
void registerPlugins(AppEngine& engine);

} // namespace kavira
