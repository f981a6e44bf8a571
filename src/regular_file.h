// Opening, for its first bytes, a name whose status check found a
// regular file, so that nothing else is opened should the name be
// swapped in the meantime.
#ifndef PLAINSIFT_REGULAR_FILE_H
#define PLAINSIFT_REGULAR_FILE_H

// How names are opened, decided once for the whole run.
enum class open_mode {
	careful,	// never through a symbolic link to anything but a regular file
	plain,		// as the name says: the system lacks what the careful way needs
};

open_mode choose_open_mode();

// A descriptor open for reading, or -1.
int open_regular(const char *name, open_mode mode);

#endif
