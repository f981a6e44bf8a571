#include "startup.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <unordered_set>

#include "platform.h"
#include "streams.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

// Hands each word of text to take, and returns where the words taken
// end: unless the text is at its end, a last word with no blank after
// it may go on, and is left.
template <typename Take> std::size_t take_words(std::string_view text, bool at_end, Take &&take)
{
	std::size_t i = 0;
	for (;;) {
		while (i < text.size() && is_blank(text[i]))
			i++;
		const std::size_t start = i;
		while (i < text.size() && !is_blank(text[i]))
			i++;
		if (i == start || (i == text.size() && !at_end))
			return start;
		take(text.substr(start, i - start));
	}
}

constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

} // namespace

std::vector<std::string> split_words(std::string_view text)
{
	std::vector<std::string> words;
	take_words(text, true, [&words](std::string_view w) { words.emplace_back(w); });
	return words;
}

int read_response_file(const char *path, const std::function<void(std::string_view)> &take)
{
	// Blocking is fine here: naming the file asks for it to be read,
	// and a pipe such as <(...) must be read to its end.
	int fd = retry_interrupted([&] { return open(path, words_open_flags); });
	if (fd < 0)
		return errno;
	// A block at a time, and the start of a word it cut short.
	std::string text;
	bool bom_checked = false;
	char chunk[65536];
	for (;;) {
		ssize_t n = retry_interrupted([&] { return read(fd, chunk, sizeof chunk); });
		if (n < 0) {
			int error = errno;
			close(fd);
			return error;
		}
		text.append(chunk, static_cast<std::size_t>(n));
		// Notepad starts a file with a byte order mark.
		if (!bom_checked && (text.size() >= utf8_bom.size() || n == 0)) {
			if (std::string_view(text).substr(0, utf8_bom.size()) == utf8_bom)
				text.erase(0, utf8_bom.size());
			bom_checked = true;
		}
		if (bom_checked)
			text.erase(0, take_words(text, n == 0, take));
		if (n == 0)
			break;
	}
	close(fd);
	return 0;
}

std::string never_matches(std::string_view word)
{
	const std::size_t bad = word.find_first_of("./\\:");
	if (bad == std::string_view::npos)
		return "";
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

bool startup_arguments(int argc, char **argv, std::vector<std::string> &args,
    std::vector<std::string> &notes, unread_file &failed)
{
	args.clear();
	notes.clear();
	// Each distinct word once, however often a list repeats it; a
	// repeat is found without a copy of it. A deque keeps its strings,
	// and so the views of them, where they are.
	std::deque<std::string> distinct;
	std::unordered_set<std::string_view> seen;
	auto keep = [&](std::string_view word, std::string_view file) {
		if (seen.count(word))
			return;
		seen.insert(distinct.emplace_back(word));
		args.emplace_back(word);
		if (std::string why = never_matches(word); !why.empty())
			notes.push_back((file.empty() ? "" : std::string(file) + ": ") + std::string(word) +
			    ": " + why);
	};
	for (std::string &arg : platform_arguments(argc, argv)) {
		if (arg[0] != '@') {
			keep(arg, "");
			continue;
		}
		const std::string_view file = arg;
		if (int error = read_response_file(arg.c_str() + 1,
			[&](std::string_view word) { keep(word, file); })) {
			failed = {std::move(arg), error};
			return false;
		}
	}
	return true;
}
