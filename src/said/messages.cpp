#include "messages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform.h"
#include "sentences.h"

namespace {

// Bytes of a name or word shown; the rest is counted.
constexpr std::size_t shown_max = 240;

// The length of the UTF-8 sequence that starts s, or 0 if none does.
std::size_t utf8_length(std::string_view s)
{
	const unsigned char c = static_cast<unsigned char>(s[0]);
	const std::size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 :
	    c >= 0xF0 && c <= 0xF4 ? 4 : 0;
	if (n == 0 || s.size() < n)
		return 0;
	for (std::size_t i = 1; i < n; i++)
		if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
			return 0;
	return n;
}

// Whether a UTF-8 sequence of two or three bytes is a character that
// can reorder the rest of a line on screen or end it: the bidirectional
// controls (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069)
// and the line and paragraph separators (U+2028, U+2029).
bool reorders(std::string_view u)
{
	const auto b = [&](std::size_t i) { return static_cast<unsigned char>(u[i]); };
	if (u.size() == 2)
		return b(0) == 0xD8 && b(1) == 0x9C;
	return b(0) == 0xE2 && ((b(1) == 0x80 && (b(2) == 0x8E || b(2) == 0x8F ||
	    (b(2) >= 0xA8 && b(2) <= 0xAE))) || (b(1) == 0x81 && b(2) >= 0xA6 && b(2) <= 0xA9));
}

// s with each control byte and each character that reorders or ends a
// line as "?", up to max bytes of it; i is left where it stopped.
std::string masked(std::string_view s, std::size_t max, std::size_t &i)
{
	std::string out;
	i = 0;
	while (i < s.size() && i < max) {
		const unsigned char c = static_cast<unsigned char>(s[i]);
		if (c < 0x80) {
			out += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
			i++;
			continue;
		}
		const std::size_t n = utf8_length(s.substr(i));
		if ((n == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0) ||
		    ((n == 2 || n == 3) && reorders(s.substr(i, n)))) {
			out += '?';	// U+0080 to U+009F, or a character that reorders
		} else if (n > 0) {
			out.append(s, i, n);
		} else {
			// A byte of another code page; 0x80 to 0x9F are its C1
			// controls in ISO 8859.
			out += c < 0xA0 ? '?' : static_cast<char>(c);
			i++;
			continue;
		}
		i += n;
	}
	return out;
}

} // namespace

std::string shown(std::string_view s)
{
	std::size_t i;
	std::string out = masked(s, shown_max, i);
	if (i < s.size())
		out += "... (" + std::to_string(s.size()) + " bytes)";
	return out;
}

// Every line goes through masked() whole, so that no part of it, the
// words that name a name's parts included, can break or reorder it.
void warn(const speaker &s, std::string_view text)
{
	std::size_t end;
	std::string l(s.program);
	l += ": ";
	l += masked(text, text.size(), end);
	l += '\n';
	(void)write_all(STDERR_FILENO, l.data(), l.size());
}

void warn_count(const speaker &s, std::size_t unread)
{
	if (unread > 1)
		warn(s, more_unread_line(unread - 1));
}

void fail(const speaker &s, std::string_view line, int status, std::size_t unread)
{
	warn_count(s, unread);
	warn(s, line);
	std::exit(status);
}

void fail_out_of_memory(std::string_view program)
{
	constexpr std::string_view text = out_of_memory_text;
	char line[64];
	const std::size_t n = std::min(program.size(), sizeof line - text.size());
	std::memcpy(line, program.data(), n);
	std::memcpy(line + n, text.data(), text.size());
	(void)write_all(STDERR_FILENO, line, n + text.size());
	std::_Exit(1);
}

