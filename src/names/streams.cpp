#include "streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform.h"

namespace {

constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

// Whether text starts with a UTF-16 or UTF-32 byte order mark.
bool starts_with_mark(std::string_view text)
{
	return text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF" ||
	    text.substr(0, 4) == std::string_view("\0\0\xFE\xFF", 4);
}

// After a failed read or write: true when it is to be made again. A
// descriptor left non-blocking by whoever handed it to us must still
// behave as a blocking one, so that waits instead of failing.
bool try_again(int fd, bool writing)
{
	return errno == EINTR || wait_if_not_ready(fd, writing);
}

} // namespace

const char *wide_encoding(std::string_view text, bool need_line_feed)
{
	if (text.substr(0, 4) == std::string_view("\xFF\xFE\0\0", 4) ||
	    text.substr(0, 4) == std::string_view("\0\0\xFE\xFF", 4))
		return "UTF-32";
	if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF")
		return "UTF-16";
	// Units of width bytes, each with its character's byte at at and NUL
	// bytes in the others; NUL bytes alone are no characters.
	const auto units = [&](std::size_t width, std::size_t at) {
		if (text.size() < width)
			return false;
		bool line_feed = false, character = false;
		for (std::size_t i = 0; i + width <= text.size(); i += width) {
			for (std::size_t j = 0; j < width; j++)
				if (j != at && text[i + j] != '\0')
					return false;
			line_feed = line_feed || text[i + at] == '\n';
			character = character || text[i + at] != '\0';
		}
		return character && (line_feed || !need_line_feed);
	};
	if (units(4, 0))
		return "UTF-32LE";
	if (units(4, 3))
		return "UTF-32BE";
	if (units(2, 0))
		return "UTF-16LE";
	if (units(2, 1))
		return "UTF-16BE";
	return nullptr;
}

name_reader::name_reader(int fd_, const separator_set &separators_, std::size_t block_,
    std::size_t name_max_, reader_options how_)
    : fd(fd_), separators(separators_), block(block_), name_max(name_max_), how(std::move(how_)),
      buf(new char[name_max_ + block_ + 1]), mark_pending(how.skip_mark)
{
}

// Runs dropped unread as too long may hold the NUL bytes that show a
// list of the other kind; once one is seen, there is no need to look.
void name_reader::note_nul(std::size_t from, std::size_t to)
{
	if (!what_came.nul && std::memchr(buf.get() + from, '\0', to - from))
		what_came.nul = true;
}

// Where NUL bytes end the names, a look at each block, until the first
// NUL byte has come, tells a list of names one a line.
void name_reader::note_block(std::size_t from, std::size_t n)
{
	if (!separators[0] || what_came.nul)
		return;
	const char *p = buf.get() + from;
	what_came.nul = std::memchr(p, '\0', n) != nullptr;
	what_came.line_feed = what_came.line_feed || std::memchr(p, '\n', n);
}

// The start of the input, weighed for a wide encoding once it can tell:
// four bytes for a mark (UTF-32's begins as UTF-16's), a line feed and
// the rest of its unit for characters without one, or the end of input;
// at most a block of it.
void name_reader::weigh_start(std::size_t from, std::size_t n)
{
	if (what_came.start_weighed)
		return;
	start.append(buf.get() + from, std::min(n, block - std::min(block, start.size())));
	const bool marked = start.size() >= 4 && starts_with_mark(start);
	// A line feed's unit whole: in UTF-32LE it ends three bytes after,
	// in UTF-16LE one, which input that is neither does not wait for.
	const std::size_t line_feed = start.find('\n');
	const auto little_endian_so_far = [&](std::size_t width) {
		if (line_feed % width != 0)
			return false;
		for (std::size_t i = 0; i < line_feed; i++)
			if (i % width != 0 && start[i] != '\0')
				return false;
		return true;
	};
	const auto unit_whole = [&](std::size_t width) {
		return start.size() >= line_feed + width || !little_endian_so_far(width);
	};
	const bool lined = line_feed != std::string::npos && unit_whole(4) && unit_whole(2);
	if (!marked && !lined && start.size() < block && !ended)
		return;
	what_came.wide = wide_encoding(start, true);
	what_came.start_weighed = true;
	start = {};
}

void name_reader::report_long_run(std::string_view head, std::size_t length)
{
	if (how.on_long_run)
		how.on_long_run(head.substr(0, long_run_head), length);
}

// Skips a byte order mark at the very start, which may come in more
// than one read from a pipe. False while the bytes so far may still be
// the start of one.
bool name_reader::skip_mark()
{
	if (!mark_pending)
		return true;
	const std::string_view got = unsplit();
	if (got.size() < utf8_bom.size() && utf8_bom.substr(0, got.size()) == got && !ended)
		return false;
	mark_pending = false;
	if (got.substr(0, utf8_bom.size()) == utf8_bom)
		pos += utf8_bom.size();
	return true;
}

// Skips the rest of a run too long to be a name, which a block before
// began. False while the buffer ends inside it, or right after it.
bool name_reader::skip_long_run()
{
	if (!skipping)
		return true;
	std::size_t p = pos;
	while (p < end && !separators[static_cast<unsigned char>(buf[p])])
		p++;
	note_nul(pos, p);
	long_length += p - pos;
	pos = p;
	if (p == end && !ended)
		return false;
	skipping = false;
	report_long_run(long_head, long_length);
	return p < end;
}

// A run too long to be a name, from p to q at the end of the buffer:
// skipped, and what comes of it in the blocks after.
void name_reader::start_long_run(std::size_t p, std::size_t q)
{
	note_nul(p, q);
	pos = end;
	skipping = true;
	long_head.assign(buf.get() + p, std::min(q - p, long_run_head));
	long_length = q - p;
}

std::optional<listed_name> name_reader::next_name()
{
	char *const b = buf.get();
	auto is_separator = [this](char c) { return separators[static_cast<unsigned char>(c)]; };
	if (!skip_mark())
		return std::nullopt;
	for (;;) {
		if (!skip_long_run())
			return std::nullopt;
		std::size_t p = pos;
		while (p < end && is_separator(b[p]))
			p++;
		pos = p;
		std::size_t q = p;
		while (q < end && !is_separator(b[q]))
			q++;
		const std::size_t len = q - p;
		if (p == end || (q == end && !ended)) {
			// The name may go on in the next block; fill() keeps it
			// unless it is already too long to be one.
			if (len > name_max)
				start_long_run(p, q);
			return std::nullopt;
		}
		// Past the separator, or past the end of input: buf has a
		// spare byte there for the terminator.
		pos = q < end ? q + 1 : q;
		if (len > name_max) {
			note_nul(p, q);
			report_long_run({b + p, len}, len);
		} else if (std::memchr(b + p, '\0', len)) {
			what_came.nul = true;	// a name with a NUL byte names no file
		} else {
			const char separator = q < end ? b[q] : 0;
			b[q] = '\0';
			return listed_name(b + p, len, separator);
		}
	}
}

void name_reader::fill()
{
	char *const b = buf.get();
	// Keep the start of a name that the last block cut short.
	std::memmove(b, b + pos, end - pos);
	end -= pos;
	pos = 0;
	for (;;) {
		ssize_t n = read(fd, b + end, io_chunk(block));
		if (n > 0) {
			weigh_start(end, static_cast<std::size_t>(n));
			what_came.total += static_cast<std::size_t>(n);
			note_block(end, static_cast<std::size_t>(n));
			end += static_cast<std::size_t>(n);
			return;
		}
		if (n == 0) {
			ended = true;
			weigh_start(end, 0);
			return;
		}
		if (try_again(fd, false))
			continue;
		failed = errno;
		ended = true;
		// The input did not end here, so what is left is no name.
		pos = end;
		skipping = false;
		return;
	}
}

std::string_view name_reader::rest_of_line(const listed_name &name) const
{
	if (name.ended_by() != ' ' && name.ended_by() != '\t')
		return {};
	const char *const from = name.c_str() + name.size() + 1;
	const char *const stop = buf.get() + end;
	const char *p = from;
	while (p < stop && *p != '\n' && *p != '\r')
		p++;
	return {from, static_cast<std::size_t>(p - from)};
}

line_writer::line_writer(int fd_, char terminator_, std::size_t capacity_)
    : fd(fd_), terminator(terminator_), capacity(capacity_), buf(new char[capacity_])
{
}

bool flush(line_writer &out)
{
	if (out.error)
		return false;
	out.error = write_all(out.fd, out.buf.get(), out.len);
	out.len = 0;
	return !out.error;
}

bool close_output(line_writer &out)
{
	if (!flush(out))
		return false;
	if (close(out.fd) != 0 && errno != EBADF)
		out.error = errno;
	return !out.error;
}

bool put_line(line_writer &out, std::string_view text)
{
	if (out.error)
		return false;
	if (out.capacity - out.len < text.size() + 1 && !flush(out))
		return false;
	if (out.capacity < text.size() + 1) {
		out.error = write_all(out.fd, text.data(), text.size());
		if (out.error)
			return false;
		text = {};
	}
	if (!text.empty())
		std::memcpy(out.buf.get() + out.len, text.data(), text.size());
	out.len += text.size();
	out.buf[out.len++] = out.terminator;
	return true;
}

