// Which of the two programs this build is: plainsift reads names ended
// by blanks and writes them one a line; built with NUL_SEPARATED it is
// plainsift0, which reads and writes names ended by NUL bytes, so that
// they may hold blanks.
#ifndef PLAINSIFT_PROGRAM_H
#define PLAINSIFT_PROGRAM_H

#include "streams.h"

#ifdef NUL_SEPARATED
inline constexpr char program_name[] = "plainsift0";
inline constexpr bool nul_separated = true;
#else
inline constexpr char program_name[] = "plainsift";
inline constexpr bool nul_separated = false;
#endif
inline constexpr char program_version[] = PLAINSIFT_VERSION;

inline constexpr const separator_set &name_separators = nul_separated ? nul_byte : blanks;
inline constexpr char name_end = nul_separated ? '\0' : '\n';

#endif
