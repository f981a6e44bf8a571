/*
 * Lengthens a missing name by the words after it, one at a time, checking the status of each
 * result until one exists, the line ends or a limit is met.
 */
#include "cut_names.h"

#include <algorithm>
#include <string>

#include <sys/stat.h>

#include "platform.h"

namespace {

// Words of a line joined at most, the first among them.
constexpr int words_max = 8;

} // namespace

bool cut_at_a_blank(cut_check &check, const name_reader &in, const listed_name &name)
{
	if (check.names_left == 0)
		return false;
	const std::string_view rest = in.rest_of_line(name);
	if (rest.find_first_not_of(" \t") == std::string_view::npos)
		return false;
	// Spent only here, so a name with no word after it costs no try.
	check.names_left--;
	std::string joined(name.view());
	joined += name.ended_by();
	std::size_t taken = 0;	// of rest, in joined
	for (int words = 1; words < words_max; words++) {
		const std::size_t start = rest.find_first_not_of(" \t", taken);
		if (start == std::string_view::npos)
			break;
		const std::size_t stop = std::min(rest.find_first_of(" \t", start), rest.size());
		// Leaves a byte of PATH_MAX for the terminating NUL.
		if (joined.size() + stop - taken > PATH_MAX - 1)
			break;
		// Blanks between words go in unchanged: "a" followed by "b  c" is tried as "a b", then "a
		// b  c".
		joined.append(rest.substr(taken, stop - taken));
		taken = stop;
		struct stat st;
		if (status_at(current_folder, joined.c_str(), st) == 0) {
			check.names_left = 0;
			return true;
		}
	}
	return false;
}
