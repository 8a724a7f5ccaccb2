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

} // namespace kavira
