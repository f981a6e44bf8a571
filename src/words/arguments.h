// The command line: every argument an extension to exclude, and each
// "@file" standing for the words of the file, as a DOS runtime's start-up
// gave them.
#ifndef PLAINSIFT_ARGUMENTS_H
#define PLAINSIFT_ARGUMENTS_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"
#include "extensions.h"
#include "response_file.h"

// Why a word can match no name: an extension holds no dot, "/", "\" or
// ":". none when it can.
enum class no_match { none, dot, slash, backslash, colon };
no_match why_no_match(std::string_view word);

// What an argument names, as the arguments found it.
struct named_file {
	bool exists = false;
	bool regular = false;	// a regular file
	bool readable = false;	// one that this process may read
};

// Something to tell the user of a word, as the arguments found it.
struct word_note {
	enum kind_t {
		never_matches,	// a word that can match no name, and why
		nested_file,	// an @file's word that is itself an @file, not read
		too_long,	// a word too long to be any extension
		many_never_match,	// one note for a file of many words that never match
	} kind = never_matches;
	std::string file;	// the @file the word came from, or "" for an argument
	std::string word;	// the word, or the start of one too long
	no_match why = no_match::none;
	named_file named;	// what an argument names
	std::size_t length = 0;	// the length of a word too long
	std::size_t never = 0, words = 0;	// a file of many: how many of its words
};

// What the arguments came to.
struct arguments {
	// False, with exts incomplete, when the words of an @file could not
	// be had: a list that silently lost them would pass the files it
	// names.
	bool complete = true;
	std::string unread;	// that @file, as given
	words_read failure;
	// A note for each new word that can match no name, after the @file
	// it came from, or one note for a file with many.
	std::vector<word_note> notes;
	bool names_a_file = false;	// an argument names a file that exists
	std::string option_like;	// the first argument that begins with "-"
};

// Adds to exts the program's arguments as the platform's start-up hands
// them over; in is standard input, whose names no @file may take.
arguments take_arguments(int argc, char **argv, ext_set &exts, const file_identity &in);

#endif
