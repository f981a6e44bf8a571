#include "said/sentences.h"
#include "words/arguments.h"
#include "words/response_file.h"
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using words = std::vector<std::string>;
using namespace std::string_literals;

// A file's words, or the errno of the open or read that failed.
struct read_result {
	int error;
	words got;
};

read_result read_words(const std::string &path)
{
	read_result r{0, {}};
	const word_sink sink{[&r](std::string_view w) { r.got.emplace_back(w); },
	    [&r](std::string_view head, std::size_t length) {
		    r.got.push_back("long " + std::string(head) + " " + std::to_string(length));
	    },
	    {}};
	r.error = read_response_file(path.c_str(), sink, file_identity{}).error;
	return r;
}

class ResponseFile : public ::testing::Test {
protected:
	// Under TMPDIR, which a run of every test removes however a test
	// ended.
	void SetUp() override
	{
		const char *tmp = std::getenv("TMPDIR");
		dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/plainsift-resp-XXXXXX";
		ASSERT_NE(mkdtemp(dir.data()), nullptr);
		file = dir + "/words";
	}
	void TearDown() override
	{
		unlink(file.c_str());
		rmdir(dir.c_str());
	}
	void put(const std::string &text)
	{
		FILE *f = std::fopen(file.c_str(), "w");
		ASSERT_NE(f, nullptr);
		ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
		std::fclose(f);
	}

	std::string dir;
	std::string file;
};

TEST_F(ResponseFile, ReadsWordsOrRefuses)
{
	put("txt\nDOC  -x\n");
	read_result r = read_words(file);
	EXPECT_EQ(r.error, 0);
	EXPECT_EQ(r.got, (words{"txt", "DOC", "-x"}));

	r = read_words(dir);	// opens, but cannot be read
	EXPECT_EQ(r.error, EISDIR);
	EXPECT_TRUE(r.got.empty());
	EXPECT_EQ(read_words(std::string(dir) + "/missing").error, ENOENT);
	EXPECT_EQ(read_words("").error, ENOENT);
}

// Read a block at a time: a word cut by a block's end is still one
// word; and a UTF-8 byte order mark at the very start is no part of one.
TEST_F(ResponseFile, WordsAcrossBlocksAndByteOrderMark)
{
	struct words_case {
		std::string text;
		words expected;
	};
	const std::string pad(65536 - 2, ' ');
	const words_case cases[] = {
		{pad + "abcd efg", {"abcd", "efg"}},	// "abcd" starts 2 bytes before a block ends
		{pad + "  abcd", {"abcd"}},
		{"\xEF\xBB\xBFtxt doc", {"txt", "doc"}},
		{"\xEF\xBB\xBF txt", {"txt"}},
		{"\xEF\xBB\xBF", {}},
		{"\xEF\xBB", {"\xEF\xBB"}},
		{"txt \xEF\xBB\xBF" "doc", {"txt", "\xEF\xBB\xBF" "doc"}},	// only at the start
		// No extension is longer than a name component less its dot:
		// such a word is told by its first bytes and its length, wherever
		// blocks end.
		{std::string(254, 'x') + " txt", {std::string(254, 'x'), "txt"}},
		{std::string(255, 'y') + " txt", {"long " + std::string(24, 'y') + " 255", "txt"}},
		{pad + std::string(300, 'z') + " txt", {"long " + std::string(24, 'z') + " 300", "txt"}},
		{"txt " + std::string(200000, 'w'), {"txt", "long " + std::string(24, 'w') + " 200000"}},
		// A word with a NUL byte is no extension of any name.
		{"t\0xt doc"s, {"doc"}},
	};
	for (const words_case &c : cases) {
		put(c.text);
		read_result r = read_words(file);
		EXPECT_EQ(r.error, 0);
		EXPECT_EQ(r.got, c.expected) << c.text.size() << " bytes";
	}
}

TEST(NeverMatches, NamesWhatNoExtensionHolds)
{
	struct note_case {
		std::string word, note;
	};
	const note_case cases[] = {
		{"txt", ""},
		{"", ""},
		{"-x", ""},
		{"--help", ""},
		{"*txt", ""},
		{".txt", "extensions name files to drop, written without a dot (txt); this one matches no name"},
		{"*.txt", "extensions name files to drop, written without a dot (txt); this one matches no name"},
		{"tar.gz", "extensions name files to drop, written without a dot; this one matches no name"},
		{"README.md", "extensions name files to drop, written without a dot; this one matches no name"},
		{".", "extensions name files to drop, written without a dot; this one matches no name"},
		{"a/b", "extensions name files to drop, and hold no slash; this one matches no name"},
		{"a\\b", "extensions name files to drop, and hold no backslash; this one matches no name"},
		{"c:txt", "extensions name files to drop, and hold no colon; this one matches no name"},
		{".a/b", "extensions name files to drop, written without a dot; this one matches no name"},
	};
	for (const note_case &c : cases) {
		const no_match why = why_no_match(c.word);
		EXPECT_EQ(why == no_match::none ? "" : no_match_reason(c.word, why), c.note) << c.word;
	}
}

TEST(SplitCommandLine, MicrosoftRules)
{
	struct line_case {
		std::string line;
		std::vector<command_word> expected;
	};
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
		ASSERT_EQ(got.size(), c.expected.size()) << c.line;
		for (std::size_t i = 0; i < got.size(); i++) {
			EXPECT_EQ(got[i].text, c.expected[i].text) << c.line << ", word " << i;
			EXPECT_EQ(got[i].quoted, c.expected[i].quoted) << c.line << ", word " << i;
		}
	}
}

} // namespace
