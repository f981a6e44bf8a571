// The test of a name's extension: the built-in extensions of binary
// files, those given, and the look-up.
#ifndef PLAINSIFT_EXTENSIONS_H
#define PLAINSIFT_EXTENSIONS_H

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

// A name's last component holds at most 255 bytes, its dot among them:
// no longer word can match an extension.
constexpr std::size_t longest_extension = 254;

// Equality with only the ASCII capitals folded; no locale takes part.
bool folded_equal(std::string_view a, std::string_view b);

// A hash under the same folding (FNV-1a), so that equal extensions hash
// alike and distinct ones spread.
std::size_t folded_hash(std::string_view s);

struct folded_hasher {
	std::size_t operator()(std::string_view s) const { return folded_hash(s); }
};
struct folded_equal_to {
	bool operator()(std::string_view a, std::string_view b) const { return folded_equal(a, b); }
};

// The extensions that exclude a name: the built-in ones (those of
// executables, libraries, object files and archives) and each word
// given, kept once under case folding, each found with one look-up.
struct ext_set {
	ext_set();
	ext_set(const ext_set &) = delete;
	ext_set &operator=(const ext_set &) = delete;

	std::deque<std::string> given;	// copies, where the views below stay put
	std::unordered_set<std::string_view, folded_hasher, folded_equal_to> words;
};

// Adds a word as given, no dot stripped and no case changed. True when
// it is new, in any case of its letters.
bool add_user_ext(ext_set &exts, std::string_view word);

// What follows the last dot of the last component ("/", "\" and ":"
// end components); empty after a final dot, nullopt without a dot.
std::optional<std::string_view> extension_of(std::string_view name);

bool extension_is_excluded(const ext_set &exts, std::string_view ext);

#endif
