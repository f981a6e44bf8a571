// Reading the first bytes of the file that a name names, when it is a
// regular file: nothing else is opened, and a symbolic link swapped in
// after the status check leads the open to nothing but a regular file.
#ifndef PLAINSIFT_REGULAR_FILE_H
#define PLAINSIFT_REGULAR_FILE_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "error_class.h"

// How names are opened, decided once for the whole run.
enum class open_mode {
	careful,	// no symbolic link followed but to a regular file
	as_named,	// as the name stands: the system lacks what the careful way needs
};

// Sets mode for this system. 0, or the errno of a failure that ends the
// run (see error_class.h): a system that lacks what the careful open
// needs is no failure, a run short of descriptors or memory is.
int choose_open_mode(open_mode &mode);

// What a look at a name's first bytes came to.
struct look {
	enum outcome {
		read,		// count bytes of the header are in
		dropped,	// no regular file there that may be read
		leased,		// not read: under a lease, which cannot be waited for here
		failed,		// error says why, and kind what follows
	} outcome;
	std::size_t count = 0;
	int error = 0;
	error_class kind = error_class::unread;
	// The open was refused though the file's own permissions let this
	// process read it: a sandbox or a security policy refused it.
	bool refused = false;
};

// A leading part of names that holds a symbolic link to a directory,
// opened once and held, so that each name under it costs a status check
// and an open of the rest of its name there, as a name without a link
// costs, in whatever order the names come.
struct held_prefix {
	int fd;			// O_PATH descriptor of the directory it leads to
	std::string path;	// the names' leading part, up to a "/"
};

// The state of the looks of one run: the open mode, and a few prefixes
// held, the newest last, let go together before each wait for input.
struct look_state {
	explicit look_state(open_mode mode_) : mode(mode_) {}
	look_state(const look_state &) = delete;
	look_state &operator=(const look_state &) = delete;
	~look_state();

	open_mode mode;
	std::vector<held_prefix> held;
};

// Reads up to header_size bytes of the file of name into header. The
// careful way waits for a file under a lease.
look read_header(look_state &looks, std::string_view name, unsigned char *header);

// Told before each wait for more names: a directory renamed or pointed
// elsewhere in the meantime is then looked up anew.
void input_waits(look_state &looks);

#endif
