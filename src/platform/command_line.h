// A Windows command line split into its arguments, by the rules of the
// Microsoft C runtime: the Windows build takes its arguments from it.
#ifndef PLAINSIFT_COMMAND_LINE_H
#define PLAINSIFT_COMMAND_LINE_H

#include <string>
#include <string_view>
#include <vector>

struct command_word {
	std::string text;
	bool quoted;	// some of it stood in double quotes
};

// The arguments after the program's name.
std::vector<command_word> split_command_line(std::string_view line);

#endif
