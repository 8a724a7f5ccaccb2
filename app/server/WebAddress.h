#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace kavira {

// Care with addresses that reach logs, toasts or the browser.
class WebAddress
{
public:
    // Text with every "scheme://..." run (an address that may carry a query with a password
    // digest or a token) replaced by "<address>".
    static QString withoutAddresses(const QString& text);
    // An address received from the server, when it may be opened: absolute http or https with a
    // host. Anything else (relative, file:, javascript:, ...) gives none.
    static std::optional<QUrl> openable(const std::optional<QString>& text);
};

} // namespace kavira
