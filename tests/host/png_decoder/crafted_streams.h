#pragma once

#include "png_corpus.h"

namespace lumensnap::testing {

// Hand-made zlib streams that no encoder writes, each decoding (or meant to
// decode) to the image data of a 1x1 8-bit grey PNG of value 65: {0, 65}.
// A dynamic block whose literal/length code leaves codes unassigned (three
// codes of length 2) but uses only assigned ones; the Adler-32 is right.
Bytes incompleteCodeStream();
// The same block with four codes of length 1 for three symbols: more codes
// than the lengths allow.
Bytes oversubscribedCodeStream();
// A fixed-code block that starts with a match, reaching before the first byte.
Bytes distanceBeforeStartStream();

// The 1x1 8-bit grey PNG around a zlib stream.
Bytes onePixelPNG(const Bytes& zlibStream);

}  // namespace lumensnap::testing
