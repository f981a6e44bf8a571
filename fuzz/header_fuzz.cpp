// Headers of 0 to 4 bytes: binary exactly when a signature matches in
// full within the bytes read, whatever the buffer holds past them.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "look/signatures.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	if (size > header_size)
		return 0;
	const std::uint8_t *d = data;
	const bool two = size >= 2 && d[1] == 0x01 &&
	    (d[0] == 0x4C || d[0] == 0x0B || d[0] == 0x07);
	const bool expected = (size >= 2 && d[0] == 'M' && d[1] == 'Z') || two ||
	    (size == 4 && std::memcmp(d, "\x7F" "ELF", 4) == 0);
	if (header_is_binary(d, size) != expected)
		abort();

	// What stands past the bytes read must not count, whatever it is.
	static const unsigned char leftovers[][header_size] = {
		{'M', 'Z', 'M', 'Z'}, {0x7F, 'E', 'L', 'F'}, {0x4C, 0x01, 0x4C, 0x01},
	};
	for (const auto &left : leftovers) {
		unsigned char buf[header_size];
		std::memcpy(buf, left, sizeof buf);
		if (size)
			std::memcpy(buf, d, size);
		if (header_is_binary(buf, size) != expected)
			abort();
	}
	return 0;
}
