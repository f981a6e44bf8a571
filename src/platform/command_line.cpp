#include "command_line.h"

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
