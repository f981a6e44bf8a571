#include "arguments.h"

#include <sys/stat.h>

#include "advice.h"
#include "platform.h"
#include "streams.h"

namespace {

constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

// Words of a response file, as names are read: a block at a time, and
// a word too long to be any name component skipped as it streams.
constexpr std::size_t words_block = 64 * 1024;
// A name's last component holds at most 255 bytes, its dot among them.
constexpr std::size_t longest_extension = 254;

// A file with more words than this that can never match is named once,
// with a count, rather than a line a word.
constexpr std::size_t notes_a_file = 3;

// The words of the arguments or of one @file as they go into the set,
// and the notes they come to: an argument's at once, a file's when it
// has been read.
struct words_into_set {
	ext_set &exts;
	std::vector<std::string> &notes;
	std::string file;	// the @file, or "" for the arguments
	std::size_t words = 0, never = 0;
	std::vector<std::string> pending;	// a file's first notes_a_file notes

	void note(std::string line)
	{
		never++;
		if (file.empty())
			notes.push_back(std::move(line));
		else if (pending.size() < notes_a_file)
			pending.push_back(in_response_file(file, line));
	}

	void take(std::string_view word)
	{
		words++;
		if (!add_user_ext(exts, word)) {
			// Said once, however often it comes.
			if (why_no_match(word))
				never++;
			return;
		}
		std::optional<std::string> why = why_no_match(word);
		if (!why)
			return;
		if (file.empty())
			note(argument_note(word, *why));
		else if (word[0] == '@')
			note(nested_response_file_note(word));
		else
			note(word_note(word, *why));
	}

	void too_long(std::string_view head, std::size_t length)
	{
		words++;
		note(too_long_note(head, length));
	}

	// The notes, or one line for a file that is mostly names.
	void done()
	{
		if (never <= notes_a_file) {
			for (std::string &line : pending)
				notes.push_back(std::move(line));
			return;
		}
		notes.push_back(many_never_match_note(file, never, words));
	}
};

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

arguments take_arguments(int argc, char **argv, ext_set &exts, const file_identity &in)
{
	arguments result;
	words_into_set args{exts, result.notes, "", 0, 0, {}};
	for (std::string &arg : platform_arguments(argc, argv)) {
		if (arg[0] != '@') {
			result.looks_like_option = result.looks_like_option || arg[0] == '-';
			struct stat st;
			result.names_a_file = result.names_a_file || stat(arg.c_str(), &st) == 0;
			if (arg.size() > longest_extension)
				args.too_long(std::string_view(arg).substr(0, long_run_head), arg.size());
			else
				args.take(arg);
			continue;
		}
		words_into_set from_file{exts, result.notes, arg, 0, 0, {}};
		const word_sink sink{[&](std::string_view w) { from_file.take(w); },
		    [&](std::string_view head, std::size_t length) { from_file.too_long(head, length); }};
		const words_read r = read_response_file(arg.c_str() + 1, sink, in);
		if (r.error || r.standard_input || r.utf16) {
			result.complete = false;
			result.unread = std::move(arg);
			result.failure = r;
			return result;
		}
		from_file.done();
	}
	return result;
}
