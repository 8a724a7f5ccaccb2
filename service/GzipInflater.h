#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <zlib.h>

namespace kavira::service {

// Decodes a gzip or deflate (zlib) request body piece by piece as it arrives and hands the decoded
// bytes on in pieces of at most 64 KiB, so a small compressed body can never be expanded into memory
// as a whole; the receiver decides how much decoded data it accepts (returning false stops).
class GzipInflater
{
public:
    using Output = std::function<bool(std::string_view decoded)>;

    enum class Result
    {
        Ok,
        Refused, // the output function returned false
        Corrupt, // not valid compressed data
    };

    // gzip: the gzip wrapper; otherwise the zlib wrapper that HTTP calls deflate.
    explicit GzipInflater(bool gzip);
    ~GzipInflater();
    GzipInflater(const GzipInflater&) = delete;
    GzipInflater& operator=(const GzipInflater&) = delete;

    Result write(std::string_view compressed, const Output& output);
    // True once a whole compressed stream has ended; bytes after it are corrupt data.
    bool finished() const { return m_finished; }

private:
    z_stream m_stream{};
    bool m_finished = false;
};

} // namespace kavira::service
