// Where each name is looked at from: by the name itself, or, in the
// careful way, from a directory held open for a symbolic link on the
// names' way, so that names through a link cost what other names cost
// and a link swapped in cannot lead the open elsewhere.
#ifndef PLAINSIFT_HELD_H
#define PLAINSIFT_HELD_H

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

#include "look_at.h"
#include "names.h"

// A leading part of names that holds a symbolic link to a directory,
// opened once and held.
struct held_prefix {
	int fd;			// O_PATH descriptor of the directory it leads to
	std::string path;	// the names' leading part, up to a "/"
};

using held_list = std::list<held_prefix>;

// The state of the looks of one run: how it looks at paths, and the
// prefixes held, the most recently used first, as many as the run's
// descriptors can spare, let go together before each wait for input.
struct look_state {
	explicit look_state(open_mode mode_);
	look_state(const look_state &) = delete;
	look_state &operator=(const look_state &) = delete;
	~look_state();

	look_context context;
	std::size_t held_max;
	held_list held;
	// Each held prefix by its path, which the list's node keeps in place.
	std::unordered_map<std::string_view, held_list::iterator> by_path;
};

// The look at the file of name, with up to header_size bytes of it.
outcome look_at_name(look_state &looks, const listed_name &name);

// Lets go of every prefix held, before a wait for more names: a
// directory renamed or pointed elsewhere in the meantime is then looked
// up anew.
void let_go_of_held(look_state &looks);

#endif
