#include "streams.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Splits input as the program does, asking for block bytes a read.
std::vector<std::string> names_of(const std::string &input, std::size_t block,
    std::size_t name_max, const separator_set &separators = blanks)
{
	int p[2];
	EXPECT_EQ(pipe(p), 0);
	EXPECT_EQ(write(p[1], input.data(), input.size()),
	    static_cast<ssize_t>(input.size()));
	close(p[1]);
	name_reader in(p[0], separators, block, name_max);
	std::vector<std::string> names;
	for (;;) {
		if (std::optional<std::string_view> name = next_name(in)) {
			EXPECT_EQ(name->data()[name->size()], '\0');
			names.emplace_back(*name);
			continue;
		}
		if (in.at_end)
			break;
		fill(in);
	}
	EXPECT_EQ(in.error, 0);
	close(p[0]);
	return names;
}

using names = std::vector<std::string>;

TEST(NameReader, SplitsOnSeparatorsWhateverTheBlockSize)
{
	const std::string long_run(100, 'x');
	struct split_case {
		std::string input;
		names expected;
	};
	const split_case cases[] = {
		{"", {}},
		{" \t\n\v\f\r", {}},
		{"  a.txt\n\n\tb.doc", {"a.txt", "b.doc"}},
		{"a\vb\fc\rd e\tf\ng", {"a", "b", "c", "d", "e", "f", "g"}},
		{"a\r\nb\r\n", {"a", "b"}},
		{"b b a", {"b", "b", "a"}},
		{"\x1A" "z \x80\xFF \x1B", {"\x1Az", "\x80\xFF", "\x1B"}},
		// Names of up to 8 bytes are kept, longer runs dropped whole.
		{"12345678 x", {"12345678", "x"}},
		{"123456789 x", {"x"}},
		{"x 123456789", {"x"}},
		{"12345678", {"12345678"}},
		{long_run + " y " + long_run + "\n" + long_run, {"y"}},
		// A NUL byte drops its name; it does not end it.
		{std::string("a\0b c", 5), {"c"}},
		{std::string("a\0", 2), {}},
		{std::string("\0", 1), {}},
		{std::string("c \0\0\0 d", 7), {"c", "d"}},
	};
	for (const split_case &c : cases)
		for (std::size_t block : {1u, 2u, 3u, 5u, 8u, 9u, 64u})
			EXPECT_EQ(names_of(c.input, block, 8), c.expected)
			    << "input \"" << c.input << "\", block " << block;
}

// With the NUL byte as the only separator every other byte, blanks
// included, belongs to a name.
TEST(NameReader, SplitsOnNulBytes)
{
	using namespace std::string_literals;
	struct split_case {
		std::string input;
		names expected;
	};
	const split_case cases[] = {
		{"", {}},
		{"\0\0\0"s, {}},
		{"a b\0c\td\0"s, {"a b", "c\td"}},
		{"\0\0 \n\r\v\f\0\0x"s, {" \n\r\v\f", "x"}},
		{"12345678\0" "123456789\0x"s, {"12345678", "x"}},
		{"x\0" "123456789"s, {"x"}},
	};
	for (const split_case &c : cases)
		for (std::size_t block : {1u, 2u, 3u, 9u, 64u})
			EXPECT_EQ(names_of(c.input, block, 8, nul_byte), c.expected)
			    << "block " << block;
}

TEST(NameReader, ReportsReadErrorAsEndOfInput)
{
	int fd = open(".", O_RDONLY | O_DIRECTORY);
	ASSERT_GE(fd, 0);
	name_reader in(fd, blanks, 64, 8);
	fill(in);
	EXPECT_TRUE(in.at_end);
	EXPECT_EQ(in.error, EISDIR);
	EXPECT_FALSE(next_name(in));
	close(fd);
}

std::string drain(int fd)
{
	std::string got;
	char buf[256];
	ssize_t n;
	while ((n = read(fd, buf, sizeof buf)) > 0)
		got.append(buf, static_cast<std::size_t>(n));
	return got;
}

TEST(LineWriter, WritesEachLineWithOneTerminator)
{
	for (char end : {'\n', '\0'}) {
		int p[2];
		ASSERT_EQ(pipe(p), 0);
		{
			// Around the capacity: a line that fills it with its
			// terminator, one of the capacity, and one a byte over.
			line_writer out(p[1], end, 8);
			for (const char *line : {"a", "bcdef", "", "1234567", "12345678", "x",
			    "123456789", "longer than eight", "z"})
				ASSERT_TRUE(put_line(out, line));
			ASSERT_TRUE(flush(out));
		}
		close(p[1]);
		std::string expected =
		    "a\nbcdef\n\n1234567\n12345678\nx\n123456789\nlonger than eight\nz\n";
		for (char &c : expected)
			if (c == '\n')
				c = end;
		EXPECT_EQ(drain(p[0]), expected);
		close(p[0]);
	}
}

TEST(LineWriter, KeepsTheFirstWriteError)
{
	int fd = open("/dev/full", O_WRONLY);
	ASSERT_GE(fd, 0);
	line_writer out(fd, '\n', 64);
	EXPECT_TRUE(put_line(out, "a"));
	EXPECT_FALSE(flush(out));
	EXPECT_EQ(out.error, ENOSPC);
	EXPECT_FALSE(put_line(out, "b"));
	EXPECT_FALSE(flush(out));
	close(fd);
}

} // namespace

// UTF-16 text: a byte order mark of either order, or a NUL byte in
// every second place with a line feed between them.
TEST(LooksLikeUtf16, ByteOrderMarkOrNulPairs)
{
	using namespace std::string_literals;
	const auto le = [](std::string_view text) {
		std::string s;
		for (char c : text)
			s += std::string{c, '\0'};
		return s;
	};
	const auto be = [](std::string_view text) {
		std::string s;
		for (char c : text)
			s += std::string{'\0', c};
		return s;
	};
	const struct {
		const char *what;
		std::string block;
		bool utf16;
	} cases[] = {
		{"little-endian, with its mark", "\xFF\xFE" + le("a.txt\n"), true},
		{"big-endian, with its mark", "\xFE\xFF" + be("a.txt\n"), true},
		{"big-endian, without a mark", be("a.txt\nb.doc\n"), true},
		{"little-endian, one name", le("a.txt\n"), true},
		{"only the marks", "\xFF\xFE", true},
		{"NUL-separated names of one letter", "a\0b\0"s, false},
		{"no line feed between the pairs", le("a.txt"), false},
		{"a NUL byte out of place", le("a.txt\n") + "x\0\0x"s, false},
		{"plain text", "a.txt\nb.doc\n", false},
		{"one byte", "\xFF", false},
		{"nothing", "", false},
	};
	for (const auto &c : cases)
		EXPECT_EQ(looks_like_utf16(c.block), c.utf16) << c.what;
}
