#include "response_file.h"

#include <optional>
#include <string_view>

#include "recognise.h"
#include "streams.h"

namespace {

constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

// Words of a response file, as names are read: a block at a time, and
// a word too long to be any name component skipped as it streams.
constexpr std::size_t words_block = 64 * 1024;

} // namespace

words_read read_response_file(const char *path, const word_sink &sink, const file_identity &names)
{
	// Blocking is fine here: naming the file asks for it to be read,
	// and a pipe such as <(...) must be read to its end.
	int fd = retry_interrupted([&] { return open(path, words_open_flags); });
	if (fd < 0)
		return {errno};
	if (takes_from(fd, names)) {
		close(fd);
		return {0, true};
	}
	name_reader in(fd, blanks, words_block, longest_extension);
	in.on_long_run = sink.too_long;
	// Notepad starts a file with a byte order mark, which may come in
	// more than one read from a pipe.
	while (in.seen.total < utf8_bom.size() && !in.at_end)
		fill(in);
	if (std::string_view(in.buf.get(), in.end).substr(0, utf8_bom.size()) == utf8_bom)
		in.pos = utf8_bom.size();
	for (;;) {
		while (std::optional<std::string_view> word = next_name(in))
			sink.take(*word);
		if (in.at_end)
			break;
		fill(in);
	}
	close(fd);
	return {in.error, false, in.seen.utf16};
}
