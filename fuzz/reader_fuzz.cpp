// Any byte stream, read in blocks of any size, with either set of
// separators: the names handed on are exactly the separator-delimited
// runs of the input, in order, that are short enough and hold no NUL
// byte.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "names/streams.h"

namespace {

bool blank(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::vector<std::string> expected_names(const std::string &input, std::size_t name_max,
    bool nul_separated)
{
	auto separator = [nul_separated](char c) { return nul_separated ? c == '\0' : blank(c); };
	std::vector<std::string> names;
	std::string run;
	for (std::size_t i = 0; i <= input.size(); i++) {
		if (i < input.size() && !separator(input[i])) {
			run += input[i];
			continue;
		}
		if (!run.empty() && run.size() <= name_max && run.find('\0') == std::string::npos)
			names.push_back(run);
		run.clear();
	}
	return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	// A pipe holds 64 KiB without a reader.
	if (size < 2 || size > 60000)
		return 0;
	const std::size_t block = 1 + data[0] % 64;
	const bool nul_separated = data[0] & 0x80;
	const std::size_t name_max = 1 + data[1] % 32;
	const std::string input(reinterpret_cast<const char *>(data) + 2, size - 2);

	int p[2];
	if (pipe2(p, O_CLOEXEC) != 0)
		abort();
	if (write(p[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
		abort();
	close(p[1]);

	std::vector<std::string> got;
	name_reader in(p[0], nul_separated ? nul_byte : blanks, block, name_max);
	for (;;) {
		if (std::optional<listed_name> name = in.next_name()) {
			if (name->c_str()[name->size()] != '\0')
				abort();
			got.emplace_back(name->view());
			continue;
		}
		if (in.at_end())
			break;
		in.fill();
	}
	close(p[0]);
	if (in.error() || got != expected_names(input, name_max, nul_separated))
		abort();
	return 0;
}
