// Opening, for its first bytes, a name whose status check found a
// regular file, so that no other kind of file is opened should the name
// be swapped for a symbolic link in the meantime.
#ifndef PLAINSIFT_REGULAR_FILE_H
#define PLAINSIFT_REGULAR_FILE_H

// How names are opened, decided once for the whole run.
enum class open_mode {
	careful,	// never through a symbolic link to anything but a regular file
	as_named,	// as the name stands: the system lacks what the careful way needs
};

// Sets mode for this system. 0, or the errno of a failure that ends the
// run (see ends_the_run): a system that lacks what the careful open
// needs is no failure, a run short of descriptors or memory is.
int choose_open_mode(open_mode &mode);

// A descriptor open for reading, or -1 with errno set by the call that
// failed. A file under a lease is waited for in the careful mode; open
// as named, it fails with EWOULDBLOCK, since a blocking open by name
// could hang on a FIFO swapped in.
int open_regular(const char *name, open_mode mode);

// True when a call made for a name failed for want of something the run
// needs, descriptors or memory, rather than for anything about the file:
// then the name was not looked at, and the run must not go on as if it
// had been.
bool ends_the_run(int errnum);

#endif
