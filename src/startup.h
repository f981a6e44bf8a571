// What a DOS runtime's start-up did before main, done here: "@file"
// arguments stand for the words of the file; on Windows the command line
// is split and its unquoted wildcards expanded.
#ifndef PLAINSIFT_STARTUP_H
#define PLAINSIFT_STARTUP_H

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The words of text, split on the same separators as standard input.
std::vector<std::string> split_words(std::string_view text);

// Hands take each word of the file at path, in order, reading it a block
// at a time; a UTF-8 byte order mark at its very start is no part of a
// word. 0, or the errno of the open or read that failed.
int read_response_file(const char *path, const std::function<void(std::string_view)> &take);

// Why an extension given as word can match no name, as a phrase with a
// better word where there is one, or "" when it can: an extension holds
// no dot, "/", "\" or ":".
std::string never_matches(std::string_view word);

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
// each "@file" replaced by the file's words, and each distinct word kept
// once; notes gets a line for each word that can match no name, after
// the "@file" it came from. False, with args incomplete, when a file
// cannot be read: a list that silently lost its words would pass the
// files it names.
bool startup_arguments(int argc, char **argv, std::vector<std::string> &args,
    std::vector<std::string> &notes, unread_file &failed);

#endif
