#include "response_file.h"

#include <cerrno>

#include "platform.h"
#include "streams.h"

std::vector<std::string> split_words(std::string_view text)
{
	std::vector<std::string> words;
	std::size_t i = 0;
	for (;;) {
		while (i < text.size() && is_separator(text[i]))
			i++;
		if (i == text.size())
			return words;
		std::size_t start = i;
		while (i < text.size() && !is_separator(text[i]))
			i++;
		words.emplace_back(text.substr(start, i - start));
	}
}

bool read_response_file(const char *path, std::vector<std::string> &words)
{
	words.clear();
	// Blocking is fine here: naming the file asks for it to be read,
	// and a pipe such as <(...) must be read to its end.
	int fd = open(path, words_open_flags);
	if (fd < 0)
		return false;
	std::string text;
	char chunk[65536];
	ssize_t n;
	while ((n = read(fd, chunk, sizeof chunk)) != 0) {
		if (n < 0) {
			if (errno == EINTR)
				continue;
			close(fd);
			return false;
		}
		text.append(chunk, static_cast<std::size_t>(n));
	}
	close(fd);
	words = split_words(text);
	return true;
}
