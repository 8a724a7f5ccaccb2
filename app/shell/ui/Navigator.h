#pragma once

#include <QString>

namespace kavira {

// Opens the application's pages by route name. The window's home implements it and hands it to
// every page it makes, so a page moves on without knowing the window or the pages above it.
class Navigator
{
public:
    virtual ~Navigator() = default;

    // The route name of the page on top.
    virtual QString currentRoute() const = 0;
    // Pushes / replaces the top with the page of a registered route; false for an unknown name.
    virtual bool pushRoute(const QString& name) = 0;
    virtual bool replaceWithRoute(const QString& name) = 0;
};

} // namespace kavira
