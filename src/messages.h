// Messages on standard error: one line each, whatever the names and
// words in them hold.
#ifndef PLAINSIFT_MESSAGES_H
#define PLAINSIFT_MESSAGES_H

#include <string>
#include <string_view>

// A name or word as it can stand in a message: each control byte, C1
// ones and DEL included, as "?", so that nothing in it can break the
// line or drive a terminal; UTF-8 and other bytes as they are; and no
// longer than a terminal can show at a glance.
std::string shown(std::string_view s);

// Writes line and a line feed to standard error in one write, waiting
// out a full non-blocking pipe, as standard output does.
void say_line(std::string_view line);

#endif
