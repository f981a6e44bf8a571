// The test of a file's first bytes: the signatures of executables and
// object files.
#ifndef PLAINSIFT_SIGNATURES_H
#define PLAINSIFT_SIGNATURES_H

#include <cstddef>

// Only the first header_size bytes of a file are ever looked at.
constexpr std::size_t header_size = 4;

// True when a signature matches; a signature byte that was not read
// (beyond count) never matches.
bool header_is_binary(const unsigned char *header, std::size_t count);

#endif
