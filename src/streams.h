// Standard input split into names, and standard output as lines, over
// plain file descriptors: no text translation, no per-name system call.
#ifndef PLAINSIFT_STREAMS_H
#define PLAINSIFT_STREAMS_H

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

// Space, tab, line feed, vertical tab, form feed and carriage return; a
// table, as every byte of the input is looked up.
inline constexpr std::array<bool, 256> separators = [] {
	std::array<bool, 256> t{};
	for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'})
		t[c] = true;
	return t;
}();

inline bool is_separator(unsigned char c)
{
	return separators[c];
}

struct name_reader {
	name_reader(int fd, std::size_t block, std::size_t name_max);

	int fd;
	std::size_t block;	// bytes asked for by each read
	std::size_t name_max;	// longest name kept; longer ones are dropped
	std::unique_ptr<char[]> buf;	// name_max + block + 1 bytes
	std::size_t pos = 0;	// buf[pos, end) is not yet split
	std::size_t end = 0;
	bool skipping = false;	// inside a run too long to be a name
	bool at_end = false;	// no more input will come
	int error = 0;		// errno of the read that failed, or 0
};

// The next whole name in the buffer, terminated by a NUL byte in the
// buffer; valid until the next call. nullopt when the buffer holds no
// whole name: then fill() the reader, unless it is at_end.
std::optional<std::string_view> next_name(name_reader &in);

// Reads one more block; sets at_end at end of input or on an error.
void fill(name_reader &in);

struct line_writer {
	line_writer(int fd, std::size_t capacity);

	int fd;
	std::size_t capacity;
	std::unique_ptr<char[]> buf;
	std::size_t len = 0;
	int error = 0;		// errno of the write that failed, or 0
};

// Appends text and a newline, flushing first when they do not fit.
// False once a write has failed.
bool put_line(line_writer &out, std::string_view text);

// Writes everything pending. False once a write has failed.
bool flush(line_writer &out);

#endif
