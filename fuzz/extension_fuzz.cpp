// Arbitrary names and argument lists: the extension found is a suffix of
// the name after a dot, free of dots and component separators, and the
// exclusion lookup agrees with a plain reading of the rules.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "words/extensions.h"

namespace {

char lower(char c)
{
	return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool same_ignoring_ascii_case(const std::string &a, std::string_view b)
{
	if (a.size() != b.size())
		return false;
	for (std::size_t i = 0; i < a.size(); i++)
		if (lower(a[i]) != lower(b[i]))
			return false;
	return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	FuzzedDataProvider fdp(data, size);
	std::vector<std::string> args(fdp.ConsumeIntegralInRange<std::size_t>(0, 6));
	for (std::string &arg : args)
		arg = fdp.ConsumeRandomLengthString(16);
	const std::string name = fdp.ConsumeRemainingBytesAsString();

	ext_set exts;
	for (const std::string &arg : args)
		add_user_ext(exts, arg);

	std::optional<std::string_view> ext = extension_of(name);
	const std::size_t component = name.find_last_of("/\\:");
	const std::size_t last = component == std::string::npos ? 0 : component + 1;
	if (!ext) {
		if (name.find('.', last) != std::string::npos)
			abort();
	} else {
		const std::size_t at = static_cast<std::size_t>(ext->data() - name.data());
		if (at == 0 || at > name.size() || at + ext->size() != name.size() ||
		    name[at - 1] != '.' || at - 1 < last ||
		    ext->find_first_of("./\\:") != std::string_view::npos)
			abort();

		bool expected = false;
		for (const std::string &arg : args)
			expected = expected || same_ignoring_ascii_case(arg, *ext);
		for (const char *b : {"a", "com", "dll", "exe", "o", "obj", "tar", "taz", "tgz", "zip"})
			expected = expected || same_ignoring_ascii_case(b, *ext);
		if (extension_is_excluded(exts, *ext) != expected)
			abort();
	}

	for (const std::string &arg : args) {
		if (folded_equal(arg, name) != folded_equal(name, arg) ||
		    folded_equal(arg, name) != same_ignoring_ascii_case(arg, name))
			abort();
		// Bytes from 0x80 up are never folded.
		for (char c : arg)
			if (static_cast<unsigned char>(c) >= 0x80 && folded_equal(std::string(1, c),
			    std::string(1, static_cast<char>(c ^ 0x20))))
				abort();
	}
	return 0;
}
