#include "sentences.h"

#include "messages.h"
#include "platform.h"

namespace {

// Input after which a stream of lines with no NUL byte is plainly a list
// of the other kind, though it has not ended.
constexpr std::size_t enough_to_tell = 4096;

// What is said of a text in a wide encoding, which holds no names or
// words as it stands.
std::string wide_note(std::string_view encoding)
{
	// The encoding also goes into the command as iconv's -f argument, so it must be a name that
	// iconv accepts.
	const std::string e(encoding);
	return "looks like " + e + "; convert it first: iconv -f " + e + " -t UTF-8";
}

// 20000 as "20,000".
std::string with_commas(std::size_t n)
{
	std::string digits = std::to_string(n), s;
	for (std::size_t i = 0; i < digits.size(); i++) {
		// A comma goes in where the digits left are a multiple of three: for 20000 that is at i =
		// 2, with three left. i > 0 keeps 100 from becoming ",100".
		if (i > 0 && (digits.size() - i) % 3 == 0)
			s += ',';
		s += digits[i];
	}
	return s;
}

} // namespace

std::string no_match_reason(std::string_view word, no_match why)
{
	if (why != no_match::dot) {
		const char *what = why == no_match::slash ? "slash" : why == no_match::backslash ? "backslash" : "colon";
		return std::string("extensions name files to drop, and hold no ") + what +
		    "; this one matches no name";
	}
	std::string note = "extensions name files to drop, written without a dot";
	// ".txt" and "*.txt" for txt.
	std::string_view ext = word;
	if (ext.substr(0, 2) == "*.")
		ext.remove_prefix(2);
	else if (ext.substr(0, 1) == ".")
		ext.remove_prefix(1);
	if (!ext.empty() && ext.find_first_of("./\\:*?") == std::string_view::npos)
		note += " (" + std::string(ext) + ")";
	return note + "; this one matches no name";
}

std::string argument_note(std::string_view arg, const std::string &why, const named_file &named)
{
	if (!named.regular)
		return note_on(arg, why);
	if (arg.find('/') == std::string_view::npos)
		return shown(arg) + ": a file's name, not an extension; quote a pattern";
	// Advice to write @file would only lead to a failed read here, so the plain reason is given
	// instead.
	if (!named.readable)
		return note_on(arg, why);
	return shown(arg) + ": a file, not an extension; for its words write @" + shown(arg);
}

std::string note_on(std::string_view word, std::string_view note)
{
	return shown(word) + ": " + std::string(note);
}

std::string because(std::string_view what, int errnum)
{
	// what goes in unmasked, so a caller with a name passes it through shown() first, as
	// unread_line does.
	return std::string(what) + ": " + describe_error(errnum);
}

std::string unread_line(std::string_view name, int errnum, refusal refused)
{
	std::string line = because(shown(name), errnum);
	if (refused == refusal::on_open)
		line += " (the file's permissions allow reading it: a sandbox or security policy refused it)";
	else if (refused == refusal::on_lookup)
		line += " (its folders' permissions allow looking it up: a sandbox or security policy "
		    "refused it)";
	return line;
}

std::string more_unread_line(std::size_t more)
{
	// more leaves out the name already said: warn_count passes 2 when three were unread.
	return std::to_string(more) + " more name" + (more == 1 ? "" : "s") + " could not be read";
}

std::string leased_line(std::string_view name)
{
	return shown(name) + ": the file is leased, and cannot be waited for here; dropped";
}

std::string nested_response_file_note(std::string_view word, bool never_matches)
{
	// "@list" holds nothing that an extension may not, so it is taken as one; "@list.txt" has a
	// dot and matches no name.
	return shown(word) + ": an @file within a response file is not read, so this " +
	    (never_matches ? "matches no name" : "is taken as an extension");
}

std::string long_name_line(std::string_view head, std::size_t length)
{
	return shown(head) + "... (" + with_commas(length) + " bytes): a name too long to look at";
}

std::string too_long_note(std::string_view head, std::size_t length)
{
	return shown(head) + "... (" + with_commas(length) +
	    " bytes): an extension is no longer than a name, so this matches no name";
}

std::string many_never_match_note(std::string_view file, std::size_t never, std::size_t words)
{
	std::string line = shown(file) + ": " + with_commas(never) + " of its " + with_commas(words) +
	    " words can never match";
	// Strictly more than half: 6 of 10 adds the reminder, 5 of 10 does not.
	if (2 * never > words)
		line += "; names are read from standard input";
	return line;
}

std::string word_note_line(const word_note &n)
{
	std::string line;
	switch (n.kind) {
	case word_note::never_matches:
		line = n.file.empty() ? argument_note(n.word, no_match_reason(n.word, n.why), n.named) :
		    note_on(n.word, no_match_reason(n.word, n.why));
		break;
	case word_note::nested_file:
		line = nested_response_file_note(n.word, n.why != no_match::none);
		break;
	case word_note::too_long:
		line = too_long_note(n.word, n.length);
		break;
	case word_note::many_never_match:
		return many_never_match_note(n.file, n.never, n.words);
	}
	return n.file.empty() ? line : note_on(n.file, line);
}

std::string unread_response_file_line(std::string_view arg, const words_read &r)
{
	// Tested before nul, since plain English text in UTF-16 is full of NUL bytes and would
	// otherwise get the vaguer note.
	if (r.wide)
		return note_on(arg, wide_note(r.wide));
	if (r.nul)
		return note_on(arg, "holds NUL bytes, so its words cannot be read");
	// arg still starts with its @, so the tests below look for ~ after it. "@~/x" becomes
	// "@$HOME/x"; "@~user/x" means another home, which $HOME cannot give.
	std::string line = shown(arg) + ": " +
	    (r.standard_input ? "this is standard input, which holds the names" : describe_error(r.error));
	// The shell expands ~ only at the start of a word.
	if (arg.substr(0, 3) == "@~/")
		line += " (the shell leaves ~ after @ as it is: write @$HOME/" + shown(arg.substr(3)) + ")";
	else if (arg.substr(0, 2) == "@~")
		line += " (the shell leaves ~ after @ as it is: write the path in full)";
	return line;
}

std::string terminal_hint(std::string_view version, bool nul_separated)
{
	// Ctrl-@ types the NUL byte. The names share a line because a line feed between them would
	// become part of the next name.
	return std::string(version) + (nul_separated ?
	    ", names on one line, each ended by Ctrl-@, then " + std::string(end_of_unended_line_keys) :
	    ", reading names here, one or more a line; end with " + std::string(end_of_input_keys));
}

std::string names_go_on_standard_input()
{
	return "the arguments are extensions; the names come on standard input";
}

std::string no_options(std::string_view word, std::string_view version, std::string_view program)
{
	return shown(word) + ": no options here, only extensions (" + std::string(version) +
	    "); see " + std::string(program) + "(1)";
}

std::string names_may_hold_blanks()
{
	return "names may hold blanks here; for such names use find -print0 | plainsift0";
}

// For NUL-separated input that goes on, the hint waits for enough_to_tell bytes; at the end a
// shorter list will do, unless a read failed and may have cut it short.
std::optional<std::string> input_hint(const input_seen &seen, bool at_end, bool failed,
    bool nul_separated, std::size_t accepted)
{
	// Nothing is said of input whose start is still to be weighed.
	if (!seen.start_weighed && !at_end)
		return std::nullopt;
	if (seen.wide)
		return "input " + wide_note(seen.wide);
	// One name with no NUL byte after it is a list of the right kind, and
	// so is a list whose names pass.
	if (nul_separated && !seen.nul && seen.line_feed && accepted == 0 &&
	    (at_end ? !failed : seen.total >= enough_to_tell))
		return "no NUL byte in the input; for names one a line use plainsift";
	// One NUL byte is enough here, whatever was accepted, as no file name can hold one.
	if (!nul_separated && seen.nul)
		return "input holds NUL bytes; for NUL-separated names use plainsift0";
	return std::nullopt;
}
