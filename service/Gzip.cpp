/*
 * Compresses a buffer held whole in memory into one gzip stream with a single zlib call, and
 * throws when zlib cannot set up or finish.
 */
#include "Gzip.h"

#include <stdexcept>
#include <zlib.h>

namespace kavira::service {

std::string Gzip::compress(std::string_view data, int level)
{
    z_stream stream{};
    // 15 window bits + 16 selects the gzip wrapper.
    if (deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("gzip initialisation failed");
    }
    // deflateBound() gives the most the output can need, so one deflate() with Z_FINISH has room
    // to reach the end.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    const auto written = stream.total_out;
    // Releases zlib's state before the result is judged, so the throw below does not leak it.
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        throw std::runtime_error("gzip compression failed");
    }
    out.resize(written);
    return out;
}

} // namespace kavira::service
