#include "protect/RandomSource.h"

#include <openssl/rand.h>
#include <stdexcept>

namespace kavira {

namespace {

class OpenSslRandom final : public RandomSource
{
public:
    void fill(unsigned char* bytes, std::size_t count) override
    {
        if (count > 0 && RAND_bytes(bytes, static_cast<int>(count)) != 1) {
            throw std::runtime_error("the random generator is not available");
        }
    }
};

} // namespace

RandomSource& RandomSource::system()
{
    static OpenSslRandom source;
    return source;
}

quint32 RandomSource::below(quint32 bound)
{
    if (bound == 0) {
        throw std::invalid_argument("an empty range has no random member");
    }
    // 2^32 mod bound, computed in 32 bits: the draws at or above 2^32 - that are the incomplete
    // last round of [0, bound) and are rejected.
    const quint32 excess = (0u - bound) % bound;
    const quint32 limit = 0u - excess; // 0 when bound divides 2^32: then nothing is rejected
    for (;;) {
        unsigned char bytes[4];
        fill(bytes, sizeof bytes);
        const quint32 draw =
            quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8 | quint32(bytes[3]);
        if (excess == 0 || draw < limit) {
            return draw % bound;
        }
    }
}

} // namespace kavira
