// Reading the first bytes of the file that a name names, when it is a
// regular file: no other kind of file is opened should the name be
// swapped for a symbolic link after its status check.
#ifndef PLAINSIFT_REGULAR_FILE_H
#define PLAINSIFT_REGULAR_FILE_H

#include <cstddef>
#include <string>
#include <string_view>

// How names are opened, decided once for the whole run.
enum class open_mode {
	careful,	// never through a symbolic link to anything but a regular file
	as_named,	// as the name stands: the system lacks what the careful way needs
};

// Sets mode for this system. 0, or the errno of a failure that ends the
// run (see error_class.h): a system that lacks what the careful open
// needs is no failure, a run short of descriptors or memory is.
int choose_open_mode(open_mode &mode);

// What a look at a name's first bytes came to.
enum class look {
	read,		// the header is in
	dropped,	// no regular file that could be opened and read
	leased,		// dropped: under a lease, which cannot be waited for here
	failed,		// the look failed for the device or the run: errno says why
};

// The state of the looks of one run: the open mode, and a directory
// reached through a symbolic link, held while consecutive names lie in
// it, so that each costs a status check and an open of its last
// component, as a name without a link does.
struct header_reader {
	explicit header_reader(open_mode mode_) : mode(mode_) {}
	header_reader(const header_reader &) = delete;
	header_reader &operator=(const header_reader &) = delete;
	~header_reader();

	open_mode mode;
	int dir_fd = -1;	// O_PATH descriptor of the directory, or -1
	std::string dir;	// the names' directory part, up to its last "/"
};

// Reads up to count bytes of the file of name into header, and sets
// count to what came. A file under a lease is waited for in the careful
// mode. The status check and the open go through the same directory, so
// a link swapped in on the way cannot move the open elsewhere.
look read_header(header_reader &reader, std::string_view name, unsigned char *header,
    std::size_t &count);

// Lets go of the directory held: before a wait for more names, so that a
// directory renamed or pointed elsewhere in the meantime is seen anew.
void forget_directory(header_reader &reader);

#endif
