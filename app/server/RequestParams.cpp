/*
 * Keeps the parameters in a plain list searched from the front, so insertion order survives
 * without a separate index. The constructor and later changes both go through set(), which keeps
 * each key unique; the lookups can therefore stop at their first match, and toFormQuery() writes
 * no name twice.
 */
#include "server/RequestParams.h"

namespace kavira {

// A key repeated in the list keeps its first position and takes its last value.
RequestParams::RequestParams(std::initializer_list<Entry> entries)
{
    for (const Entry& entry : entries) {
        set(entry.first, entry.second);
    }
}

void RequestParams::set(const QString& key, std::optional<QString> value)
{
    for (Entry& entry : m_entries) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    m_entries.append(Entry(key, std::move(value)));
}

bool RequestParams::contains(const QString& key) const
{
    for (const Entry& entry : m_entries) {
        if (entry.first == key) {
            return true;
        }
    }
    return false;
}

// Gives nullopt both for an unknown key and for a key stored without a value; contains() tells the
// two apart.
std::optional<QString> RequestParams::value(const QString& key) const
{
    for (const Entry& entry : m_entries) {
        if (entry.first == key) {
            return entry.second;
        }
    }
    return std::nullopt;
}

QByteArray RequestParams::toFormQuery() const
{
    QByteArray query;
    for (const Entry& entry : m_entries) {
        // Every entry adds at least its "=", so the query is empty only before the first one.
        if (!query.isEmpty()) {
            query += '&';
        }
        query += formEncode(entry.first);
        query += '=';
        query += formEncode(entry.second.value_or(QString()));
    }
    return query;
}

QByteArray RequestParams::formEncode(const QString& text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    QByteArray encoded;
    encoded.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        // Where char is signed, a byte above 0x7F would be negative and so would its shifted index
        // into kHex. As unsigned, 0xC3 gives indexes 12 and 3, hence "%C3".
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        if (unreserved) {
            encoded += c;
        } else if (byte == ' ') {
            encoded += '+';
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    return encoded;
}

} // namespace kavira
