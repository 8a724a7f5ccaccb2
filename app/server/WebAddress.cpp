#include "server/WebAddress.h"

#include <QRegularExpression>

namespace kavira {

QString WebAddress::withoutAddresses(const QString& text)
{
    static const QRegularExpression address(QStringLiteral("[A-Za-z][A-Za-z0-9+.-]*://\\S*"));
    QString result = text;
    result.replace(address, QStringLiteral("<address>"));
    return result;
}

std::optional<QUrl> WebAddress::openable(const std::optional<QString>& text)
{
    if (!text) {
        return std::nullopt;
    }
    const QUrl url(text->trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.isRelative() || url.host().isEmpty() ||
        (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))) {
        return std::nullopt;
    }
    return url;
}

std::optional<QUrl> WebAddress::entryLink(const QString& text)
{
    const QString trimmed = text.trimmed();
    // "name:" followed by anything but a port number is a scheme; "example.com:8080/x" is a host
    // with a port and "example.com" has none, so both are read as https.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:(?!\\d+(?:[/?#]|$))"));
    if (trimmed.isEmpty() || trimmed.contains(QChar(u' '))) {
        return std::nullopt;
    }
    const QString address = scheme.match(trimmed).hasMatch() ? trimmed : QStringLiteral("https://") + trimmed;
    return openable(address);
}

} // namespace kavira
