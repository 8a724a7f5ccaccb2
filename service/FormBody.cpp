/*
 * Turns the pieces of a request body into RequestParams, in a way chosen once from the content
 * type. write() feeds multipart data to the reader, whose callbacks gather one name and value at a
 * time, while a url-encoded body is collected whole and split in finish(). So finish() must come
 * before takeParams(). A multipart failure empties the parameters, so no half-read form is handed
 * on.
 */
#include "FormBody.h"

#include <cctype>

namespace kavira::service {

namespace {
bool isUrlEncodedType(std::string_view contentType)
{
    // Parameters after the semicolon do not count: "Application/X-WWW-Form-Urlencoded;
    // charset=UTF-8" matches.
    const std::string_view type = contentType.substr(0, contentType.find(';'));
    std::string lower;
    for (char c : type) {
        if (c != ' ' && c != '\t') {
            lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return lower == "application/x-www-form-urlencoded";
}
} // namespace

namespace {
constexpr std::size_t SmallValue = 64 * 1024;
}

FormBody::FormBody(std::string_view contentType, std::uint64_t maxLength) : m_maxLength(maxLength)
{
    if (const auto boundary = MultipartReader::boundaryOf(contentType)) {
        m_kind = Kind::Multipart;
        m_multipart =
            std::make_unique<MultipartReader>(*boundary, static_cast<MultipartReader::Handler&>(*this));
    } else if (isUrlEncodedType(contentType)) {
        m_kind = Kind::UrlEncoded;
    }
}

void FormBody::write(std::string_view data)
{
    switch (m_kind) {
    case Kind::Multipart:
        if (m_readable && !m_multipart->write(data)) {
            // Unreadable: the rest is only read, so the connection stays usable for the answer.
            m_readable = false;
            m_params = RequestParams();
            m_value.clear();
        }
        break;
    case Kind::UrlEncoded:
        // With 60 KiB held, a 10 KiB piece passes the 64 KiB mark and reserves the full room.
        // After that the capacity is large enough that the reserve is not repeated.
        if (m_raw.size() + data.size() > SmallValue && m_raw.capacity() < m_maxLength) {
            m_raw.reserve(static_cast<std::size_t>(m_maxLength));
        }
        m_raw.append(data);
        break;
    case Kind::Other:
        break;
    }
}

void FormBody::finish()
{
    if (m_kind == Kind::Multipart && m_readable && !m_multipart->finish()) {
        m_readable = false;
        m_params = RequestParams();
    }
    if (m_kind == Kind::UrlEncoded) {
        m_params = RequestParams::fromQueryText(m_raw);
        m_raw.clear();
        // clear() alone would keep the reserved room for as long as this object lives.
        m_raw.shrink_to_fit();
    }
}

bool FormBody::beginPart(const MultipartReader::Part& part)
{
    m_name = part.name;
    m_value.clear();
    return true;
}

bool FormBody::partData(std::string_view data)
{
    if (m_value.size() + data.size() > SmallValue && m_value.capacity() < m_maxLength) {
        m_value.reserve(static_cast<std::size_t>(m_maxLength));
    }
    m_value.append(data);
    return true;
}

bool FormBody::endPart()
{
    m_params.add(std::move(m_name), std::move(m_value));
    // A moved-from string has an unspecified value, so both are cleared explicitly.
    m_name.clear();
    m_value.clear();
    return true;
}

} // namespace kavira::service
