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

// The words of the file at path. 0, or the errno of the open or read
// that failed, and then words is left empty.
int read_response_file(const char *path, std::vector<std::string> &words);

struct command_word {
	std::string text;
	bool quoted;	// some of it stood in double quotes
};

// The arguments in a Windows command line, after the program's name, by
// the rules of the Microsoft C runtime.
std::vector<command_word> split_command_line(std::string_view line);

// An "@file" argument whose file could not be read to its end.
struct unread_file {
	std::string arg;	// as given, "@" and all
	int error = 0;		// errno of the open or read that failed
};

// The program's arguments as the platform's start-up hands them over,
// each "@file" replaced by the file's words. False, with args
// incomplete, when a file cannot be read: a list that silently lost its
// words would pass the files it names.
bool startup_arguments(int argc, char **argv, std::vector<std::string> &args,
    unread_file &failed);

#endif
