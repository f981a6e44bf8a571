// The speaker: messages on standard error, one line each, the program's
// name first, whatever the names and words in them hold.
#ifndef PLAINSIFT_MESSAGES_H
#define PLAINSIFT_MESSAGES_H

#include <cstddef>
#include <string>
#include <string_view>


// A name or word as it can stand in a message: each control byte, C1
// ones and DEL included, and each bidirectional control, as "?", so
// that nothing in it can break the line, drive a terminal or reorder it;
// UTF-8 and other bytes as they are; and no longer than a terminal can
// show at a glance.
std::string shown(std::string_view s);

// Who speaks.
struct speaker {
	std::string_view program;
};

// Writes the program's name, text and a line feed to standard error in
// one write, waiting out a full non-blocking pipe, as standard output
// does.
void warn(const speaker &s, std::string_view text);

// The count of the names that could not be read but the first, of
// unread in all: the first is named as it comes, the rest are counted
// when the run ends, however it ends.
void warn_count(const speaker &s, std::size_t unread);

// Ends the run with status: the count of unread names first, then line.
[[noreturn]] void fail(const speaker &s, std::string_view line, int status = 1, std::size_t unread = 0);

// Ends the run on a failed allocation, allocating nothing to say so.
[[noreturn]] void fail_out_of_memory(std::string_view program);


#endif
