#pragma once

#include <QtGlobal>

#include <cstddef>

namespace kavira {

// Where secrets get their randomness. system() draws from OpenSSL's RAND_bytes (the operating
// system's generator behind a DRBG); tests hand in a scripted source to see how draws are used.
class RandomSource
{
public:
    virtual ~RandomSource() = default;

    // The process's source on RAND_bytes. Throws std::runtime_error when OpenSSL has no entropy.
    static RandomSource& system();

    // Fills the buffer with random bytes.
    virtual void fill(unsigned char* bytes, std::size_t count) = 0;

    // A number in [0, bound), every value equally likely (bound > 0). A 32-bit draw is taken only
    // below the largest multiple of bound; draws above it are thrown away and drawn again, since
    // folding them in with % would make the low values more likely.
    quint32 below(quint32 bound);
};

} // namespace kavira
