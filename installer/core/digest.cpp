/*
 * Hashes a byte string in one OpenSSL call and spells the result as text, two characters per byte,
 * so that digests can be compared as plain strings.
 */
#include "installer/core/digest.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <stdexcept>

namespace lumensnap::installer {

std::string digest(std::string_view data) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> hash{};
    unsigned int length = 0;
    // EVP_Digest fails only when OpenSSL itself cannot work (no memory).
    if (EVP_Digest(data.data(), data.size(), hash.data(), &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is unavailable");
    std::string text;
    text.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        // Two digits and the terminating null; zero padding keeps a byte of 10 as "0a", so the
        // text length stays fixed.
        char piece[3];
        std::snprintf(piece, sizeof piece, "%02x", hash[i]);
        text += piece;
    }
    return text;
}

}  // namespace lumensnap::installer
