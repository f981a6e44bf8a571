// "@file" arguments: the words of a file stand in for the argument.
#ifndef PLAINSIFT_RESPONSE_FILE_H
#define PLAINSIFT_RESPONSE_FILE_H

#include <string>
#include <string_view>
#include <vector>

// The words of text, split on the same separators as standard input.
std::vector<std::string> split_words(std::string_view text);

// The words of the file at path; false when it cannot be opened or read
// to its end, and then words is left empty.
bool read_response_file(const char *path, std::vector<std::string> &words);

#endif
