#include "look/signatures.h"
#include "words/extensions.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

struct header_case {
	std::vector<unsigned char> bytes;
	bool binary;
};

TEST(HeaderIsBinary, SignaturesAndNearMisses)
{
	const header_case cases[] = {
		{{}, false},
		{{0x4D}, false},
		{{0x4D, 0x5A}, true},
		{{0x4D, 0x5A, 0x00}, true},
		{{0x4D, 0x5A, 0x90, 0x00}, true},
		{{0x4D, 0x5A, 0xFF, 0xFF}, true},
		{{0x5A, 0x4D, 0x90, 0x00}, false},
		{{0x6D, 0x7A, 0x00, 0x00}, false},  // "mz": no case folding
		{{0x4C, 0x01}, true},
		{{0x4C, 0x01, 0x03, 0x00}, true},
		{{0x01, 0x4C, 0x00, 0x00}, false},
		{{0x4C, 0x02, 0x00, 0x00}, false},
		{{0x0B, 0x01, 0x64, 0x00}, true},
		{{0x01, 0x0B, 0x00, 0x00}, false},
		{{0x07, 0x01, 0x64, 0x00}, true},
		{{0x07, 0x02, 0x00, 0x00}, false},
		{{0x7F, 0x45, 0x4C, 0x46}, true},
		{{0x7F, 0x45, 0x4C, 0x47}, false},
		{{0x7F, 0x45, 0x4C, 0x66}, false},
		{{0x7F, 0x45, 0x4C}, false},
		{{0x7F, 0x45}, false},
		{{0x7F}, false},
		{{0x1F, 0x8B, 0x08, 0x00}, false},  // gzip
		{{0x50, 0x4B, 0x03, 0x04}, false},  // zip
		{{'#', '!', '/', 'b'}, false},
	};
	for (const header_case &c : cases) {
		std::string shown;
		for (unsigned char b : c.bytes)
			shown += std::to_string(b) + " ";
		EXPECT_EQ(header_is_binary(c.bytes.data(), c.bytes.size()), c.binary)
		    << "header " << shown;
	}
}

// Bytes beyond the count were not read from the file and must not decide,
// whatever a reused buffer still holds there.
TEST(HeaderIsBinary, IgnoresBytesThatWereNotRead)
{
	const unsigned char mz[header_size] = {0x4D, 0x5A, 0, 0};
	const unsigned char elf[header_size] = {0x7F, 0x45, 0x4C, 0x46};
	const unsigned char coff[header_size] = {0x4C, 0x01, 0, 0};
	for (std::size_t count : {0u, 1u}) {
		EXPECT_FALSE(header_is_binary(mz, count)) << count;
		EXPECT_FALSE(header_is_binary(coff, count)) << count;
	}
	for (std::size_t count : {0u, 1u, 2u, 3u})
		EXPECT_FALSE(header_is_binary(elf, count)) << count;
	EXPECT_TRUE(header_is_binary(mz, 2));
	EXPECT_TRUE(header_is_binary(elf, 4));
}

TEST(ExtensionOf, LastDotOfLastComponent)
{
	struct ext_case {
		std::string name;
		std::optional<std::string> ext;
	};
	const ext_case cases[] = {
		{"C:\\DOS\\FORMAT.COM", "COM"},
		{"readme.TXT", "TXT"},
		{"pkg.tar.gz", "gz"},
		{"LIB.A", "A"},
		{"src.d/Makefile", std::nullopt},
		{"src.d\\Makefile", std::nullopt},
		{"A.B:C", std::nullopt},
		{"B:NAME.C", "C"},
		{"x/.profile", "profile"},
		{".profile", "profile"},
		{"notes.", ""},
		{"a/b.", ""},
		{"README", std::nullopt},
		{".", ""},
		{"..", ""},
		{"a.b/", std::nullopt},
		{"dir.d/file.x/", std::nullopt},
		{"caf\xC3\xA9.t\xE9xt", "t\xE9xt"},
		{"a.b\x1A" "c", "b\x1A" "c"},
	};
	for (const ext_case &c : cases) {
		std::optional<std::string_view> got = extension_of(c.name);
		ASSERT_EQ(got.has_value(), c.ext.has_value()) << c.name;
		if (!got)
			continue;
		EXPECT_EQ(std::string(*got), *c.ext) << c.name;
		// A position inside the name, not a copy.
		EXPECT_EQ(got->data() + got->size(), c.name.data() + c.name.size()) << c.name;
	}
}

TEST(FoldedEqual, FoldsAsciiCapitalsOnly)
{
	struct fold_case {
		std::string a, b;
		bool equal;
	};
	const fold_case cases[] = {
		{"txt", "txt", true},
		{"TXT", "txt", true},
		{"tXt", "TxT", true},
		{"AZ", "az", true},
		{"@[", "`{", false},	// the neighbours of A and Z
		{"\xC4", "\xE4", false},	// Latin-1 capital and small A umlaut
		{"\xC4", "\xC4", true},
		{"\x80\xFF", "\x80\xFF", true},
		{"\xFF", "\xDF", false},
		{"", "", true},
		{"t", "", false},
		{"tx", "txt", false},
		{std::string("t\0x", 3), "t", false},
	};
	for (const fold_case &c : cases) {
		EXPECT_EQ(folded_equal(c.a, c.b), c.equal) << c.a << " / " << c.b;
		EXPECT_EQ(folded_equal(c.b, c.a), c.equal) << c.b << " / " << c.a;
	}
}

TEST(ExtensionIsExcluded, ByArgumentsAndBuiltinTable)
{
	struct lookup_case {
		std::initializer_list<const char *> args;
		std::vector<std::string> excluded, kept;
	};
	const lookup_case cases[] = {
		{{}, {"a", "A", "com", "COM", "dll", "exe", "Exe", "o", "obj", "tar", "taz", "tgz", "zip", "ZIP"},
		    {"", "gz", "txt", "ex", "exe ", "zipx", "c", ".exe"}},
		{{"txt", "DOC"}, {"TXT", "doc", "exe"}, {"htm", ""}},
		// An extension holds no dot, "/", "\\" or ":"; "-x" is no option.
		{{".txt", "a/b", "a\\b", "c:d", "-x"}, {"-X"}, {"txt", "b", "d"}},
		{{""}, {""}, {"c", "txt"}},
		{{"\xC4xt"}, {"\xC4XT"}, {"\xE4xt"}},
		{{"txt", "txt", "exe", "EXE"}, {"txt", "exe", "zip"}, {"doc", "", "tx"}},
	};
	for (const lookup_case &c : cases) {
		ext_set exts;
		std::string shown;
		for (const char *arg : c.args) {
			add_user_ext(exts, arg);
			shown += "'" + std::string(arg) + "' ";
		}
		for (const std::string &ext : c.excluded)
			EXPECT_TRUE(extension_is_excluded(exts, ext)) << "arguments " << shown << "extension " << ext;
		for (const std::string &ext : c.kept)
			EXPECT_FALSE(extension_is_excluded(exts, ext)) << "arguments " << shown << "extension " << ext;
	}
}

// Many arguments, in every case: each is found, and nothing else is;
// so too where room was made for them first, or for far fewer or more.
TEST(ExtensionIsExcluded, ManyArguments)
{
	for (const std::size_t expected : {0, 100, 20000, 1000000}) {
		ext_set exts;
		add_user_ext(exts, "first");
		expect_words(exts, expected, expected * 8);
		for (int i = 0; i < 20000; i++)
			add_user_ext(exts, (i % 2 ? "Ext" : "eXT") + std::to_string(i));
		for (int i = 0; i < 20000; i += 997) {
			EXPECT_TRUE(extension_is_excluded(exts, "ext" + std::to_string(i))) << i << " " << expected;
			EXPECT_TRUE(extension_is_excluded(exts, "EXT" + std::to_string(i))) << i << " " << expected;
		}
		for (const char *ext : {"ext", "ext20000", "ext-1", "ext01", "txt"})
			EXPECT_FALSE(extension_is_excluded(exts, ext)) << ext << " " << expected;
		EXPECT_TRUE(extension_is_excluded(exts, "zip"));
		EXPECT_TRUE(extension_is_excluded(exts, "FIRST"));
		EXPECT_FALSE(add_user_ext(exts, "eXt19999"));
	}
}

// Words that meet the index's edges under its hash: w69's tag would be
// 0, the mark of a free slot, without its high bit; x465 has exe's tag
// and first slot, but is no exe; a1 to a199 make the set grow while
// they come, each found again after.
TEST(ExtensionIsExcluded, WordsAtTheEdgesOfTheHash)
{
	ext_set exts;
	EXPECT_TRUE(add_user_ext(exts, "w69"));
	EXPECT_TRUE(extension_is_excluded(exts, "w69"));
	EXPECT_FALSE(add_user_ext(exts, "W69"));
	EXPECT_FALSE(extension_is_excluded(exts, "x465"));
	EXPECT_TRUE(extension_is_excluded(exts, "exe"));
	ext_set grown;
	for (int i = 1; i <= 199; i++)
		EXPECT_TRUE(add_user_ext(grown, "a" + std::to_string(i))) << i;
	for (int i = 1; i <= 199; i++)
		EXPECT_TRUE(extension_is_excluded(grown, "a" + std::to_string(i))) << i;
	EXPECT_FALSE(extension_is_excluded(grown, "a200"));
}

// A word is new once, in any case of its letters, and the built-in ones
// are there from the start; words of any length, past the one byte that
// holds a short word's length, are kept whole.
TEST(AddUserExt, NewOnceUnderFoldingAndKeptWhole)
{
	ext_set exts;
	const std::size_t builtin = exts.count;
	EXPECT_TRUE(add_user_ext(exts, ".Second"));
	EXPECT_TRUE(add_user_ext(exts, "THIRD"));
	EXPECT_FALSE(add_user_ext(exts, "third"));
	EXPECT_FALSE(add_user_ext(exts, "EXE"));
	EXPECT_TRUE(add_user_ext(exts, ""));
	EXPECT_FALSE(add_user_ext(exts, ""));
	for (const std::size_t length : {254, 255, 256, 70000}) {
		const std::string word(length, 'x');
		EXPECT_TRUE(add_user_ext(exts, word)) << length;
		EXPECT_FALSE(add_user_ext(exts, std::string(length, 'X'))) << length;
		EXPECT_TRUE(extension_is_excluded(exts, word)) << length;
		EXPECT_FALSE(extension_is_excluded(exts, word + "x")) << length;
		EXPECT_FALSE(extension_is_excluded(exts, word.substr(1) + "y")) << length;
	}
	EXPECT_FALSE(extension_is_excluded(exts, "second"));
	EXPECT_TRUE(extension_is_excluded(exts, ".SECOND"));
	EXPECT_EQ(exts.count, builtin + 7);
}

} // namespace

// Distinct extensions spread over the index's buckets, so a long list
// is looked up at the cost of a short one: a weak hash keeps every
// answer right and makes the lookups slow, which only the spread shows.
TEST(FoldedHash, EqualUnderFoldingAndSpreadOverBuckets)
{
	EXPECT_EQ(folded_hash("TxT"), folded_hash("txt"));
	EXPECT_NE(folded_hash("txt"), folded_hash("tx"));
	EXPECT_NE(folded_hash("ab"), folded_hash("ba"));
	constexpr std::size_t words = 100000, buckets = 131071;
	std::unordered_set<std::size_t> hashes, used;
	for (std::size_t i = 0; i < words; i++) {
		const std::size_t h = folded_hash("e" + std::to_string(i));
		hashes.insert(h);
		used.insert(h % buckets);
	}
	EXPECT_GE(hashes.size(), words - 10);
	// Hashed at random, about 69,900 buckets would be used.
	EXPECT_GE(used.size(), 60000u);
}
