#pragma once

namespace kavira {

// Registers the named pages of the home shell ("sign_in", "main_screen") with their factories.
class PageRoutes
{
public:
    static void registerAll();
};

} // namespace kavira
