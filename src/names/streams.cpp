#include "streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform.h"

namespace {

constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

// After a failed read or write: true when it is to be made again. A
// descriptor left non-blocking by whoever handed it to us must still
// behave as a blocking one, so that waits instead of failing.
bool try_again(int fd, bool writing)
{
	return errno == EINTR || wait_if_not_ready(fd, writing);
}

// Runs dropped unread as too long may hold the NUL bytes that show a
// list of the other kind; once one is seen, there is no need to look.
void note_nul(name_reader &in, std::size_t from, std::size_t to)
{
	if (!in.seen.nul && std::memchr(in.buf.get() + from, '\0', to - from))
		in.seen.nul = true;
}

// Where NUL bytes end the names, a look at each block, until the first
// NUL byte has come, tells a list of names one a line.
void note_block(name_reader &in, std::size_t from, std::size_t n)
{
	if (!in.separators[0] || in.seen.nul)
		return;
	const char *p = in.buf.get() + from;
	in.seen.nul = std::memchr(p, '\0', n) != nullptr;
	in.seen.line_feed = in.seen.line_feed || std::memchr(p, '\n', n);
}

void report_long_run(name_reader &in, std::string_view head, std::size_t length)
{
	if (in.on_long_run)
		in.on_long_run(head.substr(0, long_run_head), length);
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
	// bytes in the others.
	const auto units = [&](std::size_t width, std::size_t at) {
		if (text.size() < width)
			return false;
		bool line_feed = false;
		for (std::size_t i = 0; i + width <= text.size(); i += width) {
			for (std::size_t j = 0; j < width; j++)
				if (j != at && text[i + j] != '\0')
					return false;
			line_feed = line_feed || text[i + at] == '\n';
		}
		return line_feed || !need_line_feed;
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

name_reader::name_reader(int fd_, const separator_set &separators_,
    std::size_t block_, std::size_t name_max_)
    : fd(fd_), separators(separators_), block(block_), name_max(name_max_),
      buf(new char[name_max_ + block_ + 1])
{
}

std::optional<std::string_view> next_name(name_reader &in)
{
	char *const b = in.buf.get();
	const separator_set &sep = in.separators;
	auto is_separator = [&sep](char c) { return sep[static_cast<unsigned char>(c)]; };
	if (in.bom_pending) {
		const std::string_view got(b + in.pos, in.end - in.pos);
		// The mark may come in more than one read from a pipe.
		if (got.size() < utf8_bom.size() && utf8_bom.substr(0, got.size()) == got && !in.at_end)
			return std::nullopt;
		in.bom_pending = false;
		if (got.substr(0, utf8_bom.size()) == utf8_bom)
			in.pos += utf8_bom.size();
	}
	for (;;) {
		std::size_t p = in.pos;
		if (in.skipping) {
			while (p < in.end && !is_separator(b[p]))
				p++;
			note_nul(in, in.pos, p);
			in.long_length += p - in.pos;
			in.pos = p;
			if (p == in.end && !in.at_end)
				return std::nullopt;
			in.skipping = false;
			report_long_run(in, in.long_head, in.long_length);
			if (p == in.end)
				return std::nullopt;
		}
		while (p < in.end && is_separator(b[p]))
			p++;
		in.pos = p;
		if (p == in.end)
			return std::nullopt;

		std::size_t q = p;
		while (q < in.end && !is_separator(b[q]))
			q++;
		std::size_t len = q - p;
		if (q == in.end && !in.at_end) {
			// The name may go on in the next block; fill() keeps it
			// unless it is already too long to be one.
			if (len > in.name_max) {
				note_nul(in, p, q);
				in.pos = in.end;
				in.skipping = true;
				in.long_head.assign(b + p, std::min(len, long_run_head));
				in.long_length = len;
			}
			return std::nullopt;
		}
		// Past the separator, or past the end of input: buf has a
		// spare byte there for the terminator.
		in.pos = q < in.end ? q + 1 : q;
		if (len > in.name_max) {
			note_nul(in, p, q);
			report_long_run(in, {b + p, len}, len);
			continue;
		}
		// A name with a NUL byte names no file: it is dropped, not cut.
		if (std::memchr(b + p, '\0', len)) {
			in.seen.nul = true;
			continue;
		}
		in.ended_by = q < in.end ? b[q] : 0;
		b[q] = '\0';
		return std::string_view(b + p, len);
	}
}

void fill(name_reader &in)
{
	char *const b = in.buf.get();
	// Keep the start of a name that the last block cut short.
	std::memmove(b, b + in.pos, in.end - in.pos);
	in.end -= in.pos;
	in.pos = 0;
	for (;;) {
		ssize_t n = read(in.fd, b + in.end, io_chunk(in.block));
		if (n > 0) {
			if (in.seen.total == 0)
				in.seen.wide = wide_encoding({b + in.end, static_cast<std::size_t>(n)}, true);
			in.seen.total += static_cast<std::size_t>(n);
			note_block(in, in.end, static_cast<std::size_t>(n));
			in.end += static_cast<std::size_t>(n);
			return;
		}
		if (n == 0) {
			in.at_end = true;
			return;
		}
		if (try_again(in.fd, false))
			continue;
		in.error = errno;
		in.at_end = true;
		// The input did not end here, so what is left is no name.
		in.pos = in.end;
		in.skipping = false;
		return;
	}
}

std::string_view rest_of_line(const name_reader &in, std::string_view name)
{
	if (in.ended_by != ' ' && in.ended_by != '\t')
		return {};
	const char *const from = name.data() + name.size() + 1;
	const char *const end = in.buf.get() + in.end;
	const char *p = from;
	while (p < end && *p != '\n' && *p != '\r')
		p++;
	return {from, static_cast<std::size_t>(p - from)};
}

int write_all(int fd, const char *data, std::size_t n)
{
	while (n > 0) {
		ssize_t w = write(fd, data, io_chunk(n));
		if (w < 0) {
			if (try_again(fd, true))
				continue;
			return errno;
		}
		data += w;
		n -= static_cast<std::size_t>(w);
	}
	return 0;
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

