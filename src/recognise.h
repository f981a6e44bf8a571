// The two tests that mark a file as binary: the signature of its first
// bytes, and the extension of its name.
#ifndef PLAINSIFT_RECOGNISE_H
#define PLAINSIFT_RECOGNISE_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Only the first header_size bytes of a file are ever looked at.
constexpr std::size_t header_size = 4;

// One extension given on the command line, kept exactly as given.
struct ext_entry {
	const ext_entry *next;
	std::string ext;
};

// Built once before the first name is read, newest argument first, and
// kept until exit.
extern const ext_entry *user_exts;

// Extensions of executables, libraries, object files and archives,
// closed by a null entry.
extern const char *const builtin_exts[];

void add_user_ext(std::string_view arg);

// Makes the lookup of user_exts cost the same however long the list is;
// called once the list is built, and again whenever it has changed.
void index_user_exts();

// True when a signature matches; a signature byte that was not read
// (beyond count) never matches.
bool header_is_binary(const unsigned char *header, std::size_t count);

// What follows the last dot of the last component ("/", "\" and ":"
// end components); empty after a final dot, nullopt without a dot.
std::optional<std::string_view> extension_of(std::string_view name);

// Consults user_exts through the index that index_user_exts() made.
bool extension_is_excluded(std::string_view ext);

// Equality with only the ASCII capitals folded; no locale takes part.
bool folded_equal(std::string_view a, std::string_view b);

// A hash under the same folding (FNV-1a), so that equal extensions hash
// alike and distinct ones spread.
std::size_t folded_hash(std::string_view s);

#endif
