#include "startup.h"

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>

#include "messages.h"
#include "platform.h"
#include "streams.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

// Words of a response file, as names are read: a block at a time, and
// a word too long to be any name component skipped as it streams.
constexpr std::size_t words_block = 64 * 1024;
// A name's last component holds at most 255 bytes, its dot among them.
constexpr std::size_t longest_extension = 254;

// Whether fd is open on the program's own standard input, whose names
// a response file must not eat. Windows gives no inode numbers.
bool is_standard_input(int fd)
{
#ifdef _WIN32
	(void)fd;
	return false;
#else
	struct stat in, st;
	return fstat(STDIN_FILENO, &in) == 0 && fstat(fd, &st) == 0 && in.st_dev == st.st_dev &&
	    in.st_ino == st.st_ino;
#endif
}

} // namespace

int read_response_file(const char *path, file_words &fw)
{
	// Blocking is fine here: naming the file asks for it to be read,
	// and a pipe such as <(...) must be read to its end.
	int fd = retry_interrupted([&] { return open(path, words_open_flags); });
	if (fd < 0)
		return errno;
	if (is_standard_input(fd)) {
		close(fd);
		return reads_standard_input;
	}
	name_reader in(fd, blanks, words_block, longest_extension);
	in.on_long_run = fw.too_long;
	// Notepad starts a file with a byte order mark, which may come in
	// more than one read from a pipe.
	while (in.total < utf8_bom.size() && !in.at_end)
		fill(in);
	if (std::string_view(in.buf.get(), in.end).substr(0, utf8_bom.size()) == utf8_bom)
		in.pos = utf8_bom.size();
	fw.utf16 = in.utf16;
	for (;;) {
		while (std::optional<std::string_view> word = next_name(in))
			fw.take(*word);
		if (in.at_end)
			break;
		fill(in);
	}
	close(fd);
	return in.error;
}

std::optional<std::string> never_matches(std::string_view word)
{
	const std::size_t bad = word.find_first_of("./\\:");
	if (bad == std::string_view::npos)
		return std::nullopt;
	const char *what = word[bad] == '.' ? "dot" : word[bad] == '/' ? "slash" :
	    word[bad] == '\\' ? "backslash" : "colon";
	std::string note = "an extension has no " + std::string(what) + ", so this matches no name";
	// ".txt" and "*.txt" for txt.
	std::string_view ext = word;
	if (ext.substr(0, 2) == "*.")
		ext.remove_prefix(2);
	else if (ext.substr(0, 1) == ".")
		ext.remove_prefix(1);
	if (!ext.empty() && ext.find_first_of("./\\:*?") == std::string_view::npos)
		note += " (write " + std::string(ext) + ")";
	return note;
}

namespace {

// What separates words on a Windows command line.
bool is_space_or_tab(char c)
{
	return c == ' ' || c == '\t';
}

} // namespace

std::vector<command_word> split_command_line(std::string_view line)
{
	std::size_t i = 0;
	// The program's name ends at the next quote if it starts with one,
	// else at the first blank; backslashes are plain there.
	if (i < line.size() && line[i] == '"') {
		std::size_t close = line.find('"', 1);
		i = close == std::string_view::npos ? line.size() : close + 1;
	}
	while (i < line.size() && !is_space_or_tab(line[i]))
		i++;

	std::vector<command_word> words;
	for (;;) {
		while (i < line.size() && is_space_or_tab(line[i]))
			i++;
		if (i == line.size())
			return words;
		command_word word{"", false};
		bool in_quotes = false;
		while (i < line.size() && (in_quotes || !is_space_or_tab(line[i]))) {
			std::size_t slashes = 0;
			while (i < line.size() && line[i] == '\\') {
				slashes++;
				i++;
			}
			if (i < line.size() && line[i] == '"') {
				// 2n backslashes and a quote: n backslashes and a quote
				// that opens or closes; 2n+1: n and a plain quote.
				word.text.append(slashes / 2, '\\');
				if (slashes % 2) {
					word.text += '"';
				} else if (in_quotes && i + 1 < line.size() && line[i + 1] == '"') {
					word.text += '"';	// "" within quotes
					i++;
				} else {
					in_quotes = !in_quotes;
					word.quoted = true;
				}
				i++;
			} else {
				word.text.append(slashes, '\\');
				if (slashes == 0)
					word.text += line[i++];
			}
		}
		words.push_back(std::move(word));
	}
}

namespace {

#ifdef _WIN32
// The names that an unquoted pattern matches, sorted, or the pattern
// itself when it matches none.
std::vector<std::string> expand_wildcard(const std::string &pattern)
{
	if (pattern.find_first_of("*?") == std::string::npos)
		return {pattern};
	const std::size_t cut = pattern.find_last_of("/\\:");
	const std::string dir = cut == std::string::npos ? "" : pattern.substr(0, cut + 1);
	std::vector<std::string> names;
	WIN32_FIND_DATAA found;
	HANDLE h = FindFirstFileA(pattern.c_str(), &found);
	if (h != INVALID_HANDLE_VALUE) {
		do {
			const std::string name = found.cFileName;
			if (name != "." && name != "..")
				names.push_back(dir + name);
		} while (FindNextFileA(h, &found));
		FindClose(h);
	}
	if (names.empty())
		return {pattern};
	std::sort(names.begin(), names.end());
	return names;
}

// The runtime would expand patterns within quotes as well on some
// systems, so the command line is split and expanded here.
std::vector<std::string> platform_arguments(int, char **)
{
	std::vector<std::string> args;
	for (const command_word &word : split_command_line(GetCommandLineA())) {
		if (word.quoted) {
			args.push_back(word.text);
			continue;
		}
		for (std::string &name : expand_wildcard(word.text))
			args.push_back(std::move(name));
	}
	return args;
}
#else
// The shell has split and expanded the command line already.
std::vector<std::string> platform_arguments(int argc, char **argv)
{
	return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}
#endif

} // namespace

namespace {

// What a never-matching argument is when it names a file: most likely
// a name for standard input, a pattern the shell expanded, or an @file
// without its @.
std::optional<std::string> file_note(std::string_view arg)
{
	struct stat st;
	const std::string path(arg);
	if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
		return std::nullopt;
	if (arg.find('/') == std::string_view::npos)
		return "a file's name, not an extension; quote a pattern";
	if (access(path.c_str(), R_OK) != 0)
		return std::nullopt;
	return "a file, not an extension; for its words write @" + shown(arg);
}

// 20000 as "20,000".
std::string with_commas(std::size_t n)
{
	std::string digits = std::to_string(n), s;
	for (std::size_t i = 0; i < digits.size(); i++) {
		if (i > 0 && (digits.size() - i) % 3 == 0)
			s += ',';
		s += digits[i];
	}
	return s;
}

// A file with more words than this that can never match is named once,
// with a count, rather than a line a word.
constexpr std::size_t notes_a_file = 3;

// The words of the arguments or of one @file as they go into the set,
// and the notes they come to: an argument's at once, a file's when it
// has been read.
struct word_source {
	ext_set &exts;
	std::vector<std::string> &notes;
	std::string prefix;	// "@file: ", or "" for the arguments
	std::size_t words = 0, never = 0;
	std::vector<std::string> pending;	// a file's first notes_a_file notes

	void note(std::string line)
	{
		never++;
		if (prefix.empty())
			notes.push_back(std::move(line));
		else if (pending.size() < notes_a_file)
			pending.push_back(prefix + line);
	}

	void take(std::string_view word)
	{
		words++;
		if (!add_user_ext(exts, word)) {
			// Said once, however often it comes.
			if (never_matches(word))
				never++;
			return;
		}
		std::optional<std::string> why = never_matches(word);
		if (!why)
			return;
		if (prefix.empty())
			why = file_note(word).value_or(*why);
		else if (word[0] == '@')
			why = "an @file within a response file is not read, so this matches no name";
		note(shown(word) + ": " + *why);
	}

	void too_long(std::string_view head, std::size_t length)
	{
		words++;
		note(shown(head) + "... (" + with_commas(length) +
		    " bytes): an extension is no longer than a name, so this matches no name");
	}

	// The notes, or one line for a file that is mostly names.
	void done(std::string_view file)
	{
		if (never <= notes_a_file) {
			for (std::string &line : pending)
				notes.push_back(std::move(line));
			return;
		}
		std::string line = shown(file) + ": " + with_commas(never) + " of its " +
		    with_commas(words) + " words can never match";
		if (2 * never > words)
			line += "; names are read from standard input";
		notes.push_back(line);
	}
};

} // namespace

bool startup_arguments(int argc, char **argv, ext_set &exts, std::vector<std::string> &notes,
    unread_file &failed, bool &names_a_file)
{
	notes.clear();
	names_a_file = false;
	word_source args{exts, notes, "", 0, 0, {}};
	for (std::string &arg : platform_arguments(argc, argv)) {
		if (arg[0] != '@') {
			struct stat st;
			names_a_file = names_a_file || stat(arg.c_str(), &st) == 0;
			if (arg.size() > longest_extension)
				args.too_long(std::string_view(arg).substr(0, long_run_head), arg.size());
			else
				args.take(arg);
			continue;
		}
		word_source from_file{exts, notes, shown(arg) + ": ", 0, 0, {}};
		file_words fw{[&](std::string_view w) { from_file.take(w); },
		    [&](std::string_view head, std::size_t length) { from_file.too_long(head, length); }};
		if (int error = read_response_file(arg.c_str() + 1, fw)) {
			failed = {std::move(arg), error};
			return false;
		}
		if (fw.utf16)
			notes.push_back(shown(arg) + ": looks like UTF-16; " + utf16_advice);
		else
			from_file.done(arg);
	}
	return true;
}
