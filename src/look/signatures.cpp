#include "signatures.h"

namespace {

struct signature {
	std::size_t length;	// bytes compared, from byte 0
	unsigned char bytes[header_size];
};

// A header that any of these matches, in all its bytes, is binary.
constexpr signature signatures[] = {
	{2, {0x4D, 0x5A}},		// "MZ": DOS executable
	{2, {0x4C, 0x01}},		// i386 COFF, magic 0x14C little-endian
	{2, {0x0B, 0x01}},		// a.out demand-paged, magic 0413
	{2, {0x07, 0x01}},		// a.out impure, magic 0407
	{4, {0x7F, 0x45, 0x4C, 0x46}},	// ELF
};

} // namespace

bool header_is_binary(const unsigned char *header, std::size_t count)
{
	for (const signature &sig : signatures) {
		if (count < sig.length)
			continue;
		std::size_t i = 0;
		while (i < sig.length && header[i] == sig.bytes[i])
			i++;
		if (i == sig.length)
			return true;
	}
	return false;
}
