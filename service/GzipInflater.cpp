#include "GzipInflater.h"

#include <stdexcept>

namespace kavira::service {

namespace {
constexpr std::size_t OutputPiece = 64 * 1024;
}

GzipInflater::GzipInflater(bool gzip)
{
    // 15 window bits; +16 selects the gzip wrapper, plain 15 the zlib one.
    if (inflateInit2(&m_stream, gzip ? 15 + 16 : 15) != Z_OK) {
        throw std::runtime_error("gzip decoder could not be set up");
    }
}

GzipInflater::~GzipInflater()
{
    inflateEnd(&m_stream);
}

GzipInflater::Result GzipInflater::write(std::string_view compressed, const Output& output)
{
    if (compressed.empty()) {
        return Result::Ok;
    }
    if (m_finished) {
        return Result::Corrupt;
    }
    unsigned char piece[OutputPiece];
    m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    m_stream.avail_in = static_cast<uInt>(compressed.size());
    while (m_stream.avail_in > 0 && !m_finished) {
        m_stream.next_out = piece;
        m_stream.avail_out = sizeof piece;
        const int status = inflate(&m_stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
            return Result::Corrupt;
        }
        const std::size_t produced = sizeof piece - m_stream.avail_out;
        if (produced > 0 && !output(std::string_view(reinterpret_cast<const char*>(piece), produced))) {
            return Result::Refused;
        }
        m_finished = status == Z_STREAM_END;
        if (status == Z_BUF_ERROR && produced == 0) {
            break; // needs more input than this piece holds
        }
    }
    // Data after the end of the compressed stream is not part of it.
    return m_stream.avail_in > 0 ? Result::Corrupt : Result::Ok;
}

} // namespace kavira::service
