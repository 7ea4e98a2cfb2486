#pragma once

#include <functional>
#include <string>

#include "png_corpus.h"

namespace lumensnap::testing {

// A damaged or unusual copy of a PNG and what was done to it.
struct Mutant {
    std::string kind;  // what was done, without positions: the key of a listed difference
    std::string where;
    Bytes bytes;
};

// Deterministic damage to one PNG: flipped bytes (raw, and with the chunk's
// CRC mended so the damage reaches the decoder), truncations, reordered,
// duplicated, removed and inserted chunks, bad CRCs, a bad Adler-32, data after
// the zlib stream and after IEND, and altered zlib headers. stride thins the
// byte-by-byte cases for larger files. Each mutant is handed to visit in turn.
void forEachMutant(const Bytes& png, std::size_t stride,
                   const std::function<void(const Mutant&)>& visit);

}  // namespace lumensnap::testing
