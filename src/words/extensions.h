// The test of a name's extension: the built-in extensions of binary
// files, those given, and the look-up.
#ifndef PLAINSIFT_EXTENSIONS_H
#define PLAINSIFT_EXTENSIONS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// A name's last component holds at most 255 bytes, its dot among them:
// no longer word can match an extension.
constexpr std::size_t longest_extension = 254;

// Equality with only the ASCII capitals folded; no locale takes part.
bool folded_equal(std::string_view a, std::string_view b);

// A hash under the same folding (FNV-1a), so that equal extensions hash
// alike and distinct ones spread.
std::size_t folded_hash(std::string_view s);

// The extensions that exclude a name: the built-in ones (those of
// executables, libraries, object files and archives) and each word
// given, kept once under case folding. Millions of words come from an
// @file, so they lie end to end in one arena, each after its length,
// and an index of open addressing holds where each starts: some 20
// bytes a word of 8 where a set of strings takes 90.
struct ext_set {
	ext_set();
	ext_set(const ext_set &) = delete;
	ext_set &operator=(const ext_set &) = delete;

	std::vector<char> arena;
	// The offset in arena of each word's length, in slots a power of two
	// many, never more than three quarters used; beside each, a byte of
	// its word's hash, or 0 for a free slot, so that a probe seldom
	// reads a word that is not the one sought.
	std::vector<std::uint32_t> index;
	std::vector<unsigned char> tags;
	std::size_t count = 0;
};

// Adds a word as given, no dot stripped and no case changed. True when
// it is new, in any case of its letters.
bool add_user_ext(ext_set &exts, std::string_view word);

// Makes room at once for about words more distinct words, of bytes in
// all, as the part of an @file read so far suggests, so that the set
// need not grow again and again as they come; past a few million it
// grows as it fills.
void expect_words(ext_set &exts, std::size_t words, std::size_t bytes);

// What follows the last dot of the last component ("/", "\" and ":"
// end components); empty after a final dot, nullopt without a dot.
std::optional<std::string_view> extension_of(std::string_view name);

bool extension_is_excluded(const ext_set &exts, std::string_view ext);

#endif
