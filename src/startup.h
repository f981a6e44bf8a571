// What a DOS runtime's start-up did before main, done here: "@file"
// arguments stand for the words of the file; on Windows the command line
// is split and its unquoted wildcards expanded.
#ifndef PLAINSIFT_STARTUP_H
#define PLAINSIFT_STARTUP_H

#include <string>
#include <string_view>
#include <vector>

// The words of text, split on the same separators as standard input.
std::vector<std::string> split_words(std::string_view text);

// The words of the file at path; false when it cannot be opened or read
// to its end, and then words is left empty.
bool read_response_file(const char *path, std::vector<std::string> &words);

struct command_word {
	std::string text;
	bool quoted;	// some of it stood in double quotes
};

// The arguments in a Windows command line, after the program's name, by
// the rules of the Microsoft C runtime.
std::vector<command_word> split_command_line(std::string_view line);

// The program's arguments as the platform's start-up hands them over,
// each "@file" that can be read replaced by the file's words.
std::vector<std::string> startup_arguments(int argc, char **argv);

#endif
