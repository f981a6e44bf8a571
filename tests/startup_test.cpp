/*
 * Checks three functions that turn text into words. Two split on white space alone, one from a
 * string and one from a file, the latter returning 0 or an errno value. The third applies quote
 * and backslash rules to a command line and marks each word that had quotes around any part of it.
 */
#include "startup.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using words = std::vector<std::string>;

TEST(SplitWords, SameSeparatorsAsStandardInput)
{
	struct split_case {
		std::string text;
		words expected;
	};
	// The last case gives its length, since a literal with a NUL byte would otherwise end there;
	// the NUL stays inside the word.
	const split_case cases[] = {
		{"", {}},
		{" \t\r\n\v\f", {}},
		{"txt", {"txt"}},
		{"txt doc\r\nhtm\n", {"txt", "doc", "htm"}},
		{"\ta\vb\fc\rd ", {"a", "b", "c", "d"}},
		{"@other -x --help .txt", {"@other", "-x", "--help", ".txt"}},
		{"\xE4\x1A", {"\xE4\x1A"}},
		{std::string("t\0x y", 5), {std::string("t\0x", 3), "y"}},
	};
	for (const split_case &c : cases)
		EXPECT_EQ(split_words(c.text), c.expected) << c.text;
}

TEST(ReadResponseFile, ReadsWordsOrRefuses)
{
	// mkdtemp writes the final name over the X's, so this must be a writable array.
	char dir[] = "/tmp/plainsift-resp-XXXXXX";
	ASSERT_NE(mkdtemp(dir), nullptr);
	const std::string file = std::string(dir) + "/words";
	FILE *f = std::fopen(file.c_str(), "w");
	ASSERT_NE(f, nullptr);
	std::fputs("txt\nDOC  -x\n", f);
	std::fclose(f);

	// The old word must be gone after the call, on success and on failure alike.
	words got{"stale"};
	EXPECT_EQ(read_response_file(file.c_str(), got), 0);
	EXPECT_EQ(got, (words{"txt", "DOC", "-x"}));

	got = {"stale"};
	EXPECT_EQ(read_response_file(dir, got), EISDIR);	// opens, but cannot be read
	EXPECT_TRUE(got.empty());
	EXPECT_EQ(read_response_file((std::string(dir) + "/missing").c_str(), got), ENOENT);
	EXPECT_EQ(read_response_file("", got), ENOENT);

	// rmdir removes only an empty directory, so the file goes first.
	unlink(file.c_str());
	rmdir(dir);
}

TEST(SplitCommandLine, MicrosoftRules)
{
	struct line_case {
		std::string line;
		std::vector<command_word> expected;
	};
	// The program's own name is never among the expected words. An escaped quote is plain text:
	// a\"b gives a"b, not marked as quoted.
	const line_case cases[] = {
		{"prog", {}},
		{"prog   ", {}},
		{"\"C:\\Program Files\\p.exe\" txt", {{"txt", false}}},
		{"C:\\dos\\p.exe txt\tDOC", {{"txt", false}, {"DOC", false}}},
		{"p *.htm \"*.txt\" resp?", {{"*.htm", false}, {"*.txt", true}, {"resp?", false}}},
		{"p \"a b\" c\"d e\"f", {{"a b", true}, {"cd ef", true}}},
		{"p \"\"", {{"", true}}},
		{"p a\\b \\\\server\\x", {{"a\\b", false}, {"\\\\server\\x", false}}},
		{"p a\\\\\"b c\"", {{"a\\b c", true}}},	// 2n backslashes, a quote
		{"p a\\\"b", {{"a\"b", false}}},	// 2n+1 backslashes, a quote
		{"p \"a\"\"b\"", {{"a\"b", true}}},	// "" within quotes
		{"p \"open to the end", {{"open to the end", true}}},
		{"p @resp -x --help", {{"@resp", false}, {"-x", false}, {"--help", false}}},
		{"p caf\xE9 \xFF", {{"caf\xE9", false}, {"\xFF", false}}},
	};
	for (const line_case &c : cases) {
		std::vector<command_word> got = split_command_line(c.line);
		// Stops on a wrong count, as the loop indexes both vectors by got's size.
		ASSERT_EQ(got.size(), c.expected.size()) << c.line;
		for (std::size_t i = 0; i < got.size(); i++) {
			EXPECT_EQ(got[i].text, c.expected[i].text) << c.line << ", word " << i;
			EXPECT_EQ(got[i].quoted, c.expected[i].quoted) << c.line << ", word " << i;
		}
	}
}

} // namespace
