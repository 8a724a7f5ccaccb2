#pragma once

#include <QUrl>

namespace kavira {

// Asked by ApiClient before every request: may it be sent? Replaceable, so tests can simulate a
// machine without a network connection.
class Connectivity
{
public:
    virtual ~Connectivity() = default;
    // True only when the platform positively reports that there is no connection for target.
    // An unknown state is not "no connection": the request is sent and fails on its own if the
    // network is really gone.
    virtual bool reportsNoConnection(const QUrl& target) = 0;
};

} // namespace kavira
