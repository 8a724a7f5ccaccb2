#pragma once

#include "MultipartReader.h"
#include "RequestBody.h"
#include "RequestParams.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kavira::service {

// The body of a signed POST: the text parts of a multipart form, or the fields of a url-encoded form,
// kept in memory (the connection counts them against the BodyBudget). Any other content type carries
// no values and is dropped.
class FormBody : public RequestBody, private MultipartReader::Handler
{
public:
    // maxLength: the most the body can hold. A value that grows large is given that room at once instead
    // of doubling step by step: each step would copy it, and the freed steps would stay resident.
    // Untouched room costs no memory.
    FormBody(std::string_view contentType, std::uint64_t maxLength);

    void write(std::string_view data) override;
    void finish() override;

    // After finish(): false when the form could not be read (malformed multipart).
    bool readable() const { return m_readable; }
    bool isUrlEncoded() const { return m_kind == Kind::UrlEncoded; }
    RequestParams takeParams() { return std::move(m_params); }

private:
    enum class Kind
    {
        Multipart,
        UrlEncoded,
        Other,
    };

    bool beginPart(const MultipartReader::Part& part) override;
    bool partData(std::string_view data) override;
    bool endPart() override;

    Kind m_kind = Kind::Other;
    std::uint64_t m_maxLength;
    std::unique_ptr<MultipartReader> m_multipart;
    std::string m_raw; // a url-encoded body until finish()
    RequestParams m_params;
    std::string m_name;
    std::string m_value;
    bool m_readable = true;
};

} // namespace kavira::service
