#include "arguments.h"

#include <algorithm>

#include <sys/stat.h>

#include "platform.h"
#include "names.h"

namespace {

// A file with more words than this that can never match is named once,
// with a count, rather than a line a word.
constexpr std::size_t notes_a_file = 3;

// A note of kind about word.
word_note note_of(word_note::kind_t kind, std::string_view word, no_match why = no_match::none)
{
	word_note n;
	n.kind = kind;
	n.word = word;
	n.why = why;
	return n;
}

// The words of the arguments or of one @file as they go into the set,
// and the notes they come to: an argument's at once, a file's when it
// has been read.
struct words_into_set {
	ext_set &exts;
	std::vector<word_note> &notes;
	std::string file;	// the @file, or "" for the arguments
	std::size_t words = 0, never = 0;
	std::size_t added = 0, added_bytes = 0;	// new to the set
	static constexpr std::size_t guessed_max_times = 3;
	std::vector<word_note> pending;	// a file's first notes_a_file notes

	// Counts a note, and keeps it, as make makes it, where it will be
	// said: each of the arguments', a file's first notes_a_file; the
	// rest of a file's are only counted, and cost nothing more.
	template <typename Make> void note(Make make, bool never_matches = true)
	{
		never += never_matches;
		if (!file.empty() && pending.size() >= notes_a_file)
			return;
		word_note n = make();
		n.file = file;
		(file.empty() ? notes : pending).push_back(std::move(n));
	}

	// Adds word; false when it was there already, in any case of its
	// letters, which is said once however often it comes.
	bool add(std::string_view word)
	{
		words++;
		if (add_user_ext(exts, word)) {
			added++;
			added_bytes += word.size();
			return true;
		}
		never += why_no_match(word) != no_match::none;
		return false;
	}

	// A word of an @file.
	void take(std::string_view word)
	{
		if (!add(word))
			return;
		const no_match why = why_no_match(word);
		if (word[0] == '@')
			note([&] { return note_of(word_note::nested_file, word, why); }, why != no_match::none);
		else if (why != no_match::none)
			note([&] { return note_of(word_note::never_matches, word, why); });
	}

	// An argument, and what it names.
	void take(std::string_view arg, const named_file &named)
	{
		if (!add(arg))
			return;
		if (const no_match why = why_no_match(arg); why != no_match::none) {
			note([&] {
				word_note n = note_of(word_note::never_matches, arg, why);
				n.named = named;
				return n;
			});
		}
	}

	// The rest of a file like what was read of it: as many new words for
	// its size, but no more than the words so far prove, a few times
	// them, so that a file that repeats its first words costs the memory
	// of its distinct words.
	void guess_rest(std::size_t read, std::size_t left)
	{
		if (read == 0 || added == 0)
			return;
		const double share = static_cast<double>(left) / static_cast<double>(read);
		const auto scaled = [share](std::size_t n) {
			return static_cast<std::size_t>(std::min(static_cast<double>(n) * share,
			    static_cast<double>(guessed_max_times * n)));
		};
		expect_words(exts, scaled(added), scaled(added_bytes));
	}

	void too_long(std::string_view head, std::size_t length)
	{
		words++;
		note([&] {
			word_note n = note_of(word_note::too_long, head);
			n.length = length;
			return n;
		});
	}

	// The notes, or one line for a file that is mostly names.
	void done()
	{
		if (never <= notes_a_file) {
			for (word_note &n : pending)
				notes.push_back(std::move(n));
			return;
		}
		word_note n = note_of(word_note::many_never_match, "");
		n.file = file;
		n.never = never;
		n.words = words;
		notes.push_back(std::move(n));
	}
};

// What arg names, found once.
named_file what_names(const std::string &arg)
{
	struct stat st;
	named_file named;
	named.exists = stat(arg.c_str(), &st) == 0;
	named.regular = named.exists && S_ISREG(st.st_mode);
	named.readable = named.regular && access(arg.c_str(), R_OK) == 0;
	return named;
}

} // namespace

no_match why_no_match(std::string_view word)
{
	const std::size_t bad = word.find_first_of("./\\:");
	if (bad == std::string_view::npos)
		return no_match::none;
	switch (word[bad]) {
	case '.':
		return no_match::dot;
	case '/':
		return no_match::slash;
	case '\\':
		return no_match::backslash;
	default:
		return no_match::colon;
	}
}

arguments take_arguments(int argc, char **argv, ext_set &exts, const file_identity &in)
{
	arguments result;
	words_into_set args{exts, result.notes, "", 0, 0, 0, 0, {}};
	for (std::string &arg : platform_arguments(argc, argv)) {
		if (arg[0] != '@') {
			if (arg[0] == '-' && result.option_like.empty())
				result.option_like = arg;
			const named_file named = what_names(arg);
			result.names_a_file = result.names_a_file || named.exists;
			if (arg.size() > longest_extension)
				args.too_long(std::string_view(arg).substr(0, long_run_head), arg.size());
			else
				args.take(arg, named);
			continue;
		}
		words_into_set from_file{exts, result.notes, arg, 0, 0, 0, 0, {}};
		const word_sink sink{[&](std::string_view w) { from_file.take(w); },
		    [&](std::string_view head, std::size_t length) { from_file.too_long(head, length); },
		    [&](std::size_t read, std::size_t left) { from_file.guess_rest(read, left); }};
		const words_read r = read_response_file(arg.c_str() + 1, sink, in);
		if (!r.complete()) {
			result.complete = false;
			result.unread = std::move(arg);
			result.failure = r;
			return result;
		}
		from_file.done();
	}
	return result;
}
