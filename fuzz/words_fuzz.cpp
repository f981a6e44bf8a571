// Response-file text: the words are the maximal runs of non-separator
// bytes, in order, and nothing else.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "startup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	const std::string text(reinterpret_cast<const char *>(data), size);
	const std::vector<std::string> words = split_words(text);

	std::size_t pos = 0;
	for (const std::string &word : words) {
		if (word.empty() || word.find_first_of(" \t\n\v\f\r") != std::string::npos)
			abort();
		pos = text.find_first_not_of(" \t\n\v\f\r", pos);
		if (pos == std::string::npos || text.compare(pos, word.size(), word) != 0)
			abort();
		pos += word.size();
		if (pos < text.size() && text.find_first_of(" \t\n\v\f\r", pos) != pos)
			abort();
	}
	if (pos < text.size() && text.find_first_not_of(" \t\n\v\f\r", pos) != std::string::npos)
		abort();
	return 0;
}
