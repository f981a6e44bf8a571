#include "names/streams.h"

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
		if (std::optional<listed_name> name = in.next_name()) {
			EXPECT_EQ(name->c_str()[name->size()], '\0');
			names.emplace_back(name->view());
			continue;
		}
		if (in.at_end())
			break;
		in.fill();
	}
	EXPECT_EQ(in.error(), 0);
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
	in.fill();
	EXPECT_TRUE(in.at_end());
	EXPECT_EQ(in.error(), EISDIR);
	EXPECT_FALSE(in.next_name());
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

// Wide text: a byte order mark of UTF-32 or UTF-16 of either order, or
// NUL bytes in three places of every four or in every second place, on
// standard input only with a line feed among the characters.
TEST(WideEncoding, ByteOrderMarkOrNulBytesInPlace)
{
	using namespace std::string_literals;
	const auto wide = [](std::string_view text, std::size_t width, bool big) {
		std::string s;
		for (char c : text) {
			std::string unit(width, '\0');
			unit[big ? width - 1 : 0] = c;
			s += unit;
		}
		return s;
	};
	const struct {
		const char *what;
		std::string block;
		const char *with_line_feed, *without;
	} cases[] = {
		{"UTF-16 little-endian, with its mark", "\xFF\xFE" + wide("a.txt\n", 2, false), "UTF-16", "UTF-16"},
		{"UTF-16 big-endian, with its mark", "\xFE\xFF" + wide("a.txt\n", 2, true), "UTF-16", "UTF-16"},
		{"UTF-16 big-endian, without a mark", wide("a.txt\nb.doc\n", 2, true), "UTF-16BE", "UTF-16BE"},
		{"UTF-16 little-endian, one name", wide("a.txt\n", 2, false), "UTF-16LE", "UTF-16LE"},
		{"only the mark", "\xFF\xFE", "UTF-16", "UTF-16"},
		{"UTF-32 little-endian, with its mark", "\xFF\xFE\0\0"s + wide("png\n", 4, false), "UTF-32",
		    "UTF-32"},
		{"UTF-32 big-endian, with its mark", "\0\0\xFE\xFF"s + wide("png\n", 4, true), "UTF-32",
		    "UTF-32"},
		{"UTF-32 little-endian, without a mark", wide("png\n", 4, false), "UTF-32LE", "UTF-32LE"},
		{"UTF-32 big-endian, without a line end", wide("png", 4, true), nullptr, "UTF-32BE"},
		{"NUL-separated names of one letter", "a\0b\0"s, nullptr, "UTF-16LE"},
		{"no line feed between the pairs", wide("a.txt", 2, false), nullptr, "UTF-16LE"},
		{"a NUL byte out of place", wide("a.txt\n", 2, false) + "x\0\0x"s, nullptr, nullptr},
		{"plain text", "a.txt\nb.doc\n", nullptr, nullptr},
		{"one byte", "\xFF", nullptr, nullptr},
		{"nothing", "", nullptr, nullptr},
	};
	for (const auto &c : cases) {
		EXPECT_STREQ(wide_encoding(c.block, true), c.with_line_feed) << c.what;
		EXPECT_STREQ(wide_encoding(c.block, false), c.without) << c.what;
	}
}
