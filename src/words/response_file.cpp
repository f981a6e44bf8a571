#include "response_file.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "extensions.h"
#include "names.h"

namespace {

// Words of a response file, as names are read: a block at a time, and
// a word too long to be any name component skipped as it streams.
constexpr std::size_t words_block = 64 * 1024;
constexpr std::size_t wide_sample = 4;

} // namespace

words_read read_response_file(const char *path, const word_sink &sink, const file_identity &names)
{
	// Blocking is fine here: naming the file asks for it to be read,
	// and a pipe such as <(...) must be read to its end.
	const owned_fd owned(retry_interrupted([&] { return open_words(path); }));
	const int fd = owned.get();
	if (fd < 0)
		return {errno};
	if (takes_from(fd, names))
		return {0, true};
	name_reader in(fd, blanks, words_block, longest_extension, {true, sink.too_long});
	// Enough of its start to tell a wide encoding by, however the reads
	// of a pipe fall.
	while (in.unsplit().size() < wide_sample && !in.at_end())
		in.fill();
	if (const char *wide = wide_encoding(in.unsplit(), false))
		return {0, false, wide};
	struct stat st;
	const bool sized = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
	for (;;) {
		while (std::optional<listed_name> word = in.next_name())
			sink.take(word->view());
		const std::size_t read = in.seen().total;
		if (sized && sink.guess_rest && static_cast<unsigned long long>(st.st_size) > read)
			sink.guess_rest(read, static_cast<std::size_t>(
			    std::min<unsigned long long>(static_cast<unsigned long long>(st.st_size) - read, SIZE_MAX)));
		// Its words cannot be had once a NUL byte is in it: a block of
		// them is enough, as /dev/zero has no end.
		if (in.at_end() || (in.seen().nul && in.seen().total >= words_block))
			break;
		in.fill();
	}
	return {in.error(), false, nullptr, in.seen().nul};
}
