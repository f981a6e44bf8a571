// The command line: every argument an extension to exclude, and each
// "@file" standing for the words of the file, as a DOS runtime's start-up
// gave them.
#ifndef PLAINSIFT_ARGUMENTS_H
#define PLAINSIFT_ARGUMENTS_H

#include <string>
#include <vector>

#include "platform.h"
#include "extensions.h"
#include "response_file.h"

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
	std::string option_like;	// the first argument that begins with "-"
};

// Adds to exts the program's arguments as the platform's start-up hands
// them over; in is standard input, whose names no @file may take.
arguments take_arguments(int argc, char **argv, ext_set &exts, const file_identity &in);

#endif
