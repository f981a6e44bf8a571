// Response-file text: the words handed on are the maximal runs of
// non-separator bytes, in order, after a byte order mark at the very
// start; a run too long to be an extension is told by its first bytes
// and its length instead; a run with a NUL byte is no word, and the
// file is said to hold NUL bytes. Text that looks wide (a NUL byte or a
// UTF-16 mark among its first four bytes) may be refused whole, with
// no word handed on.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "words/response_file.h"

namespace {

bool blank(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::vector<std::string> expected_words(std::string text)
{
	if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
		text.erase(0, 3);
	std::vector<std::string> words;
	std::string run;
	for (std::size_t i = 0; i <= text.size(); i++) {
		if (i < text.size() && !blank(text[i])) {
			run += text[i];
			continue;
		}
		if (run.size() > 254)
			words.push_back("long " + run.substr(0, 24) + " " + std::to_string(run.size()));
		else if (!run.empty() && run.find('\0') == std::string::npos)
			words.push_back(run);
		run.clear();
	}
	return words;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	const std::string text(reinterpret_cast<const char *>(data), size);
	int fd = memfd_create("words", MFD_CLOEXEC);
	if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
		abort();
	std::vector<std::string> got;
	const word_sink sink{[&](std::string_view w) { got.emplace_back(w); },
	    [&](std::string_view head, std::size_t length) {
		    got.push_back("long " + std::string(head) + " " + std::to_string(length));
	    }};
	const std::string path = "/proc/self/fd/" + std::to_string(fd);
	const words_read r = read_response_file(path.c_str(), sink, file_identity{});
	const std::string first = text.substr(0, 4);
	if (r.error != 0 || r.standard_input)
		abort();
	if (r.wide) {
		if (!got.empty() || (first.find('\0') == std::string::npos && first.compare(0, 2, "\xFF\xFE") != 0 &&
		    first.compare(0, 2, "\xFE\xFF") != 0))
			abort();
	} else if (got != expected_words(text) || r.nul != (text.find('\0') != std::string::npos)) {
		abort();
	}
	close(fd);
	return 0;
}
