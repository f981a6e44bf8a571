// The command line: every argument an extension to exclude, and each
// "@file" standing for the words of the file, as a DOS runtime's start-up
// gave them.
#ifndef PLAINSIFT_ARGUMENTS_H
#define PLAINSIFT_ARGUMENTS_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"
#include "recognise.h"

// Where the words of a response file go.
struct word_sink {
	std::function<void(std::string_view word)> take;
	// A run too long to be an extension: its first bytes and length.
	std::function<void(std::string_view head, std::size_t length)> too_long;
};

// What became of reading a response file.
struct words_read {
	int error = 0;		// of the open or read that failed, or 0
	bool standard_input = false;	// not read: it holds the names
	bool utf16 = false;	// it looked like UTF-16 text, which has no words
};

// Hands sink each word of the file at path, in order, split as standard
// input is and read as names are, a block at a time, so that memory
// stays bounded; a UTF-8 byte order mark at its very start is no part of
// a word. A file that is the stream of the names, standard input, is
// not read.
words_read read_response_file(const char *path, const word_sink &sink, const file_identity &names);

// What the arguments came to.
struct arguments {
	// False, with exts incomplete, when the words of an @file could not
	// be had: a list that silently lost them would pass the files it
	// names.
	bool complete = true;
	std::string unread;	// that @file, as given
	words_read failure;
	// A line for each new word that can match no name, after the @file
	// it came from, or one line for a file with many.
	std::vector<std::string> notes;
	bool names_a_file = false;	// an argument names a file that exists
	bool looks_like_option = false;	// an argument begins with "-"
};

// Adds to exts the program's arguments as the platform's start-up hands
// them over; in is standard input, whose names no @file may take.
arguments take_arguments(int argc, char **argv, ext_set &exts, const file_identity &in);

#endif
