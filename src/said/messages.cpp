#include "messages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform.h"
#include "names.h"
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

// Whether the three bytes of a UTF-8 sequence are a bidirectional
// control, which can reorder the rest of a line on screen: U+202A to
// U+202E and U+2066 to U+2069.
bool reorders(std::string_view u)
{
	const auto b = [&](std::size_t i) { return static_cast<unsigned char>(u[i]); };
	return b(0) == 0xE2 && ((b(1) == 0x80 && b(2) >= 0xAA && b(2) <= 0xAE) ||
	    (b(1) == 0x81 && b(2) >= 0xA6 && b(2) <= 0xA9));
}

} // namespace

std::string shown(std::string_view s)
{
	std::string out;
	std::size_t i = 0;
	while (i < s.size() && i < shown_max) {
		const unsigned char c = static_cast<unsigned char>(s[i]);
		if (c < 0x80) {
			out += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
			i++;
			continue;
		}
		const std::size_t n = utf8_length(s.substr(i));
		if ((n == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0) ||
		    (n == 3 && reorders(s.substr(i, 3)))) {
			out += '?';	// U+0080 to U+009F, or a bidirectional control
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
	if (i < s.size())
		out += "... (" + std::to_string(s.size()) + " bytes)";
	return out;
}

void warn(const speaker &s, std::string_view text)
{
	std::string l(s.program);
	l += ": ";
	l += text;
	l += '\n';
	(void)write_all(STDERR_FILENO, l.data(), l.size());
}

void warn_unread(speaker &s, std::string_view line)
{
	if (s.unread++ == 0)
		warn(s, line);
}

void warn_count(const speaker &s)
{
	if (s.unread > 1)
		warn(s, more_unread_line(s.unread - 1));
}

void fail(const speaker &s, std::string_view line, int status)
{
	warn_count(s);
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

