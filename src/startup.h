// What a DOS runtime's start-up did before main, done here: "@file"
// arguments stand for the words of the file; on Windows the command line
// is split and its unquoted wildcards expanded.
#ifndef PLAINSIFT_STARTUP_H
#define PLAINSIFT_STARTUP_H

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recognise.h"

// What an @file is read into.
struct file_words {
	std::function<void(std::string_view word)> take;
	// A run too long to be an extension: its first bytes and length.
	std::function<void(std::string_view head, std::size_t length)> too_long;
	bool utf16 = false;	// it looked like UTF-16 text, which has no words
};

// What read_response_file gives for a file that is the program's own
// standard input, which holds the names: no errno.
constexpr int reads_standard_input = -1;

// Hands fw each word of the file at path, in order, split as standard
// input is and read as names are, a block at a time, so that memory
// stays bounded; a UTF-8 byte order mark at its very start is no part of
// a word. 0, reads_standard_input, or the errno of the open or read
// that failed.
int read_response_file(const char *path, file_words &fw);

// Why an extension given as word can match no name, as a phrase with a
// better word where there is one; nothing when it can. An extension
// holds no dot, "/", "\" or ":".
std::optional<std::string> never_matches(std::string_view word);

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
	int error = 0;		// as read_response_file gives it
};

// Adds to exts the program's arguments as the platform's start-up hands
// them over, each "@file" standing for the file's words. notes gets a
// line for each new word that can match no name, after the "@file" it
// came from, or one line for a file with many; names_a_file tells
// whether an argument names a file that exists. False, with exts
// incomplete, when a file cannot be read: a list that silently lost its
// words would pass the files it names.
bool startup_arguments(int argc, char **argv, ext_set &exts, std::vector<std::string> &notes,
    unread_file &failed, bool &names_a_file);

#endif
