#include "extensions.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

char fold(char c)
{
	return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_component_separator(char c)
{
	return c == '/' || c == '\\' || c == ':';
}

// FNV-1a's offset basis and prime for the width of size_t.
template <std::size_t bytes> struct fnv_1a;
template <> struct fnv_1a<4> {
	static constexpr std::uint32_t basis = 2166136261u, prime = 16777619u;
};
template <> struct fnv_1a<8> {
	static constexpr std::uint64_t basis = 14695981039346656037u, prime = 1099511628211u;
};

// Extensions of executables, libraries, object files and archives,
// closed by a null entry.
const char *const builtin_exts[] = {
	"a", "com", "dll", "exe", "o", "obj", "tar", "taz", "tgz", "zip",
	nullptr,
};

// A word's length before it in the arena: one byte, or for a word as
// long as this or longer (an argument: a name's extension is shorter),
// this byte and four more.
constexpr unsigned char long_word = 255;

// The word whose length starts at offset in the arena.
std::string_view word_at(const ext_set &exts, std::uint32_t offset)
{
	const char *p = exts.arena.data() + offset;
	std::size_t length = static_cast<unsigned char>(*p++);
	if (length == long_word) {
		std::uint32_t l;
		std::memcpy(&l, p, sizeof l);
		length = l;
		p += sizeof l;
	}
	return {p, length};
}

// A hash's bits mixed by a multiply: the low ones pick a word's first
// slot, so they must differ where the hashes differ high; the top ones
// are its tag, which is never 0.
std::uint64_t mixed(std::string_view word)
{
	const std::uint64_t m = static_cast<std::uint64_t>(folded_hash(word)) * 0x9E3779B97F4A7C15u;
	return m ^ (m >> 29);
}

unsigned char tag_of(std::uint64_t mix)
{
	return static_cast<unsigned char>(0x80 | (mix >> 57));
}

// The slot of word in the index: the one that holds it, in any case of
// its letters, or the free one where it would go.
std::size_t slot_of(const ext_set &exts, std::string_view word)
{
	const std::uint64_t mix = mixed(word);
	const unsigned char tag = tag_of(mix);
	const std::size_t mask = exts.index.size() - 1;
	for (std::size_t i = static_cast<std::size_t>(mix) & mask;; i = (i + 1) & mask) {
		if (exts.tags[i] == 0)
			return i;
		if (exts.tags[i] == tag && folded_equal(word_at(exts, exts.index[i]), word))
			return i;
	}
}

// The index with slots slots, each word in its place again.
void rehash(ext_set &exts, std::size_t slots)
{
	std::vector<std::uint32_t> old(slots);
	std::vector<unsigned char> old_tags(old.size());
	old.swap(exts.index);
	old_tags.swap(exts.tags);
	const std::size_t mask = exts.index.size() - 1;
	for (std::size_t j = 0; j < old.size(); j++) {
		if (old_tags[j] == 0)
			continue;
		std::size_t i = static_cast<std::size_t>(mixed(word_at(exts, old[j]))) & mask;
		while (exts.tags[i] != 0)
			i = (i + 1) & mask;
		exts.index[i] = old[j];
		exts.tags[i] = old_tags[j];
	}
}

// Offsets in the arena are 32 bits: more words than they reach are more
// than the run has memory for.
[[noreturn]] void no_room()
{
	if (const std::new_handler handler = std::get_new_handler())
		handler();
	std::abort();
}

} // namespace

ext_set::ext_set() : index(64), tags(64)
{
	for (const char *const *b = builtin_exts; *b; b++)
		add_user_ext(*this, *b);
}

bool add_user_ext(ext_set &exts, std::string_view word)
{
	std::size_t slot = slot_of(exts, word);
	if (exts.tags[slot] != 0)
		return false;
	if ((exts.count + 1) * 4 > exts.index.size() * 3) {
		rehash(exts, exts.index.size() * 2);
		slot = slot_of(exts, word);
	}
	const std::size_t length_bytes = word.size() < long_word ? 1 : 1 + sizeof(std::uint32_t);
	if (word.size() + length_bytes >= UINT32_MAX - exts.arena.size())
		no_room();
	const auto at = static_cast<std::uint32_t>(exts.arena.size());
	exts.arena.push_back(static_cast<char>(std::min<std::size_t>(word.size(), long_word)));
	if (length_bytes > 1) {
		const auto length = static_cast<std::uint32_t>(word.size());
		const char *bytes = reinterpret_cast<const char *>(&length);
		exts.arena.insert(exts.arena.end(), bytes, bytes + sizeof length);
	}
	exts.arena.insert(exts.arena.end(), word.begin(), word.end());
	exts.index[slot] = at;
	exts.tags[slot] = tag_of(mixed(word));
	exts.count++;
	return true;
}

// Room is made for so many words at most: a start of a file that
// seems to hold more may be followed by words it has already.
constexpr std::size_t words_expected_max = std::size_t(1) << 24;

void expect_words(ext_set &exts, std::size_t words, std::size_t bytes)
{
	words = std::min(words, words_expected_max);
	std::size_t slots = exts.index.size();
	while ((exts.count + words) * 4 > slots * 3)
		slots *= 2;
	if (slots > exts.index.size())
		rehash(exts, slots);
	// Each word's length before it, and a little over, as a guess that
	// falls short would double the arena.
	const std::size_t more = std::min(bytes, words_expected_max * 16) + words;
	const std::size_t wanted = exts.arena.size() + more + more / 16;
	// Room made a little at a time would move the arena each time.
	if (wanted > exts.arena.capacity())
		exts.arena.reserve(std::max(wanted, 2 * exts.arena.capacity()));
}

// The last dot decides unless a component separator follows it, so the
// walk goes back from the end and stops at the first of them it meets.
std::optional<std::string_view> extension_of(std::string_view name)
{
	for (std::size_t i = name.size(); i-- > 0;) {
		if (name[i] == '.')
			return name.substr(i + 1);
		if (is_component_separator(name[i]))
			break;
	}
	return std::nullopt;
}

std::size_t folded_hash(std::string_view s)
{
	using fnv = fnv_1a<sizeof(std::size_t)>;
	std::size_t h = fnv::basis;
	for (char c : s)
		h = (h ^ static_cast<unsigned char>(fold(c))) * fnv::prime;
	return h;
}

bool folded_equal(std::string_view a, std::string_view b)
{
	if (a.size() != b.size())
		return false;
	for (std::size_t i = 0; i < a.size(); i++)
		if (fold(a[i]) != fold(b[i]))
			return false;
	return true;
}

bool extension_is_excluded(const ext_set &exts, std::string_view ext)
{
	return exts.tags[slot_of(exts, ext)] != 0;
}
