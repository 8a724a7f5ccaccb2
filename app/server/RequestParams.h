#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <initializer_list>
#include <optional>
#include <utility>

namespace kavira {

// The parameters of one signed request: text keys in insertion order, each with a text value or
// none. The order is the order on the wire; the signature sorts by key on its own.
class RequestParams
{
public:
    using Entry = std::pair<QString, std::optional<QString>>;

    RequestParams() = default;
    RequestParams(std::initializer_list<Entry> entries);

    // Replaces the value of an existing key in place; a new key goes last.
    void set(const QString& key, std::optional<QString> value);
    bool contains(const QString& key) const;
    std::optional<QString> value(const QString& key) const;
    const QList<Entry>& entries() const { return m_entries; }

    // "name=value&name=value" in insertion order, names and values form-encoded; an absent value
    // gives an empty one.
    QByteArray toFormQuery() const;

    // HTML form encoding of the UTF-8 bytes: the unreserved characters (letters, digits, "-", ".",
    // "_", "~") stay, a space becomes "+", every other byte becomes %XX (so "@" is %40 and a
    // literal "+" is %2B).
    static QByteArray formEncode(const QString& text);

private:
    QList<Entry> m_entries;
};

} // namespace kavira
