// The look at one path: its status check, its open (careful of symbolic
// links where the system allows), its first bytes, and what an error of
// each of these calls means.
#ifndef PLAINSIFT_LOOK_AT_H
#define PLAINSIFT_LOOK_AT_H

#include <array>
#include <climits>
#include <cstddef>
#include <string>

#include "error_class.h"
#include "signatures.h"

// The longest path the system's calls take.
constexpr std::size_t path_max = PATH_MAX - 1;

// How names are opened, decided once for the whole run.
enum class open_mode {
	careful,	// no symbolic link followed but to a regular file
	as_named,	// as the name stands: the system lacks what the careful way needs
};

// Sets mode for this system. 0, or the errno of a failure that ends the
// run (see error_class.h): a system that lacks what the careful open
// needs is no failure, a run short of descriptors or memory is.
int choose_open_mode(open_mode &mode);

// What becomes of one name, decided where its look meets an end and
// handed up unchanged to the loop.
struct outcome {
	enum what {
		// The look found a regular file and read count bytes of its
		// header; unless the tests find it binary, it is written out.
		passed,
		dropped,	// in silence: found binary, or no regular file there that may be read
		missing,	// in silence: nothing by that name
		unread,		// dropped and said: the file is there, but could not be read
		leased,		// dropped and said: under a lease, which cannot be waited for here
		run_ends,	// no later name could be looked at either
	} what;
	std::size_t count = 0;
	int error = 0;		// unread and run_ends: why
	refusal refused = refusal::none;	// unread: what no permission explains
	std::array<unsigned char, header_size> header{};	// passed: its first count bytes

	// A link in the folder part of a path that the caller may hold, not
	// followed: the caller opens the folder it leads to and looks again.
	bool hold = false;

	bool in_silence() const { return what == dropped || what == missing; }
};

// The outcome of a call for a path that failed with error: a file that
// is not there is dropped in silence, and the class of any other error
// says what follows.
outcome failed_look(int error, call where);

// The last folder whose permissions were weighed after a refused status
// check, and whether they explain the refusal: names in the same folder
// are not weighed again.
struct folder_memo {
	int dir = -1;
	std::string folder;
	bool explains = false;
};

// How one run looks at paths: its open mode, and the folder last weighed.
struct look_context {
	open_mode mode;
	folder_memo memo;

	// Forgets the folder last weighed, as when its descriptor is let go
	// of and may be reused.
	void forget() { memo = {}; }
	// The same, where that folder was weighed from the descriptor dir.
	void forget_folder(int dir)
	{
		if (memo.dir == dir)
			forget();
	}
};

// Reads up to header_size bytes of the regular file at path, relative to
// dir (current_folder or an open folder): outcome::passed with them, or
// what became of the name else; nothing but a regular file is opened.
// Careful, a link in the last component is followed only to a regular
// file, and a file under a lease is waited for; with may_hold, a link in
// the directory part is not followed, and the outcome's hold says so,
// for the caller to open the directory itself.
outcome look_at(int dir, const char *path, look_context &context, bool may_hold);

// The careful look at path in dir, whose way holds a link that the
// caller does not hold: opened through the file its links lead to, and
// looked at with its links followed should that fail, for what the
// failure says.
outcome look_resolved(int dir, const char *path, look_context &context);

#endif
