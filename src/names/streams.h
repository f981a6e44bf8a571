// Standard input and response files split into names or words, and
// standard output as lines, over plain file descriptors, with no system
// call per name. On Windows the descriptors keep the runtime's text
// translation.
#ifndef PLAINSIFT_STREAMS_H
#define PLAINSIFT_STREAMS_H

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <optional>
#include <string_view>

// Which bytes end a name; a table, as every byte of the input is
// looked up.
using separator_set = std::array<bool, 256>;

constexpr separator_set separator_table(std::string_view bytes)
{
	separator_set t{};
	for (char c : bytes)
		t[static_cast<unsigned char>(c)] = true;
	return t;
}

// Space, tab, line feed, vertical tab, form feed and carriage return:
// the separators of plainsift's input and of the words of "@file".
inline constexpr separator_set blanks = separator_table(" \t\n\v\f\r");

// The NUL byte alone, for lists of names that may hold blanks.
inline constexpr separator_set nul_byte = separator_table(std::string_view("", 1));

inline constexpr std::size_t long_run_head = 24;

// What came on input, to tell a list of another kind.
struct input_seen {
	bool nul = false;	// a NUL byte
	// Where NUL bytes end names, a line feed (looked for only until the
	// first NUL byte).
	bool line_feed = false;
	// The wide encoding that the start of the input looks like, or
	// nullptr, once start_weighed: after its first four bytes with a
	// byte order mark, a line feed or the end of input, however the
	// reads fall.
	const char *wide = nullptr;
	bool start_weighed = false;
	std::size_t total = 0;	// bytes read so far
};

// A name as the reader hands it out: its bytes, its length, and a NUL
// byte after them in the reader's buffer, so that the system's calls
// take it as it stands. Valid until the reader's next call; made only
// by the reader.
class listed_name {
public:
	std::string_view view() const { return {text, length}; }
	const char *c_str() const { return text; }
	std::size_t size() const { return length; }
	// The separator that ended it, or 0 at the end of input.
	char ended_by() const { return separator; }

private:
	friend class name_reader;
	listed_name(const char *text_, std::size_t length_, char separator_)
	    : text(text_), length(length_), separator(separator_) {}

	const char *text;
	std::size_t length;
	char separator;
};

// What a reader does besides splitting.
struct reader_options {
	// A UTF-8 byte order mark at the very start is no part of the first
	// name, and is skipped.
	bool skip_mark = false;
	// Told of each run too long to be a name once it has ended, with its
	// first long_run_head bytes and its length; unset, such runs go in
	// silence.
	std::function<void(std::string_view head, std::size_t length)> on_long_run;
};

// Names, or the words of a response file, read from a descriptor a block
// at a time and split at separators, with no system call per name.
class name_reader {
public:
	name_reader(int fd, const separator_set &separators, std::size_t block, std::size_t name_max,
	    reader_options how = {});

	// The next whole name in the buffer; nullopt when the buffer holds
	// no whole name: then fill() the reader, unless it is at_end().
	std::optional<listed_name> next_name();

	// Reads one more block; at_end() at end of input or on an error. A
	// name cut short by an error is dropped: only the end of input ends
	// one.
	void fill();

	bool at_end() const { return ended; }
	int error() const { return failed; }	// of the read that failed, or 0
	const input_seen &seen() const { return what_came; }
	// What is read and not yet split into names.
	std::string_view unsplit() const { return {buf.get() + pos, end - pos}; }

	// What follows name, the last that next_name gave, on its line, when
	// a space or a tab ended it, as far as the buffer holds; empty
	// otherwise. A view into the buffer, valid until the next call.
	std::string_view rest_of_line(const listed_name &name) const;

private:
	bool skip_mark();
	bool skip_long_run();
	void start_long_run(std::size_t p, std::size_t q);
	void note_nul(std::size_t from, std::size_t to);
	void note_block(std::size_t from, std::size_t n);
	void report_long_run(std::string_view head, std::size_t length);
	void weigh_start(std::size_t from, std::size_t n);

	int fd;
	const separator_set &separators;
	std::size_t block;	// bytes asked for by each read
	std::size_t name_max;	// longest name kept; longer ones are dropped
	reader_options how;
	std::unique_ptr<char[]> buf;	// name_max + block + 1 bytes
	std::size_t pos = 0;	// buf[pos, end) is not yet split
	std::size_t end = 0;
	bool skipping = false;	// inside a run too long to be a name
	std::string long_head;	// of the run being skipped
	std::size_t long_length = 0;
	bool ended = false;	// no more input will come
	int failed = 0;
	input_seen what_came;
	std::string start;	// the first bytes of input, until they are weighed
	bool mark_pending;	// the byte order mark is still to be looked for
};

// The wide encoding that text is in, as iconv names it, or nullptr: a
// UTF-32 or UTF-16 byte order mark ("UTF-32", "UTF-16"); else NUL bytes
// in three places of every four, or in every second place ("UTF-32LE",
// "UTF-16BE" and so on), with need_line_feed only with a line feed
// among the characters.
const char *wide_encoding(std::string_view text, bool need_line_feed);

struct line_writer {
	line_writer(int fd_, char terminator_, std::size_t capacity_);

	int fd;
	char terminator;	// written after each line
	std::size_t capacity;
	std::unique_ptr<char[]> buf;
	std::size_t len = 0;
	int error = 0;		// errno of the write that failed, or 0
};

// Appends text and the terminator, flushing first when they do not fit.
// False once a write has failed.
bool put_line(line_writer &out, std::string_view text);

// Writes everything pending. False once a write has failed.
bool flush(line_writer &out);

// Writes everything pending and closes the descriptor: a file system
// may report a failed write only then. A descriptor that was closed
// from the start is no error when nothing was written. False once a
// write has failed.
bool close_output(line_writer &out);

#endif
