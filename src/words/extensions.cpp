#include "extensions.h"

#include <cstdint>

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

} // namespace

ext_set::ext_set()
{
	for (const char *const *b = builtin_exts; *b; b++)
		words.insert(*b);
}

bool add_user_ext(ext_set &exts, std::string_view word)
{
	if (exts.words.count(word))
		return false;
	exts.words.insert(exts.given.emplace_back(word));
	return true;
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
	return exts.words.count(ext) != 0;
}
