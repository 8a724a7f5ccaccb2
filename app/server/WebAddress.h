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
    // An entry's link, when it may be handed to the system's opener: an http or https address with
    // a host; text without a scheme ("example.com/login") is read as https. Any other scheme
    // (file:, javascript:, mailto:, a program's own) and text that is no address give none: entries
    // arrive from other devices, and the opener runs whatever program a scheme names.
    static std::optional<QUrl> entryLink(const QString& text);
};

} // namespace kavira
