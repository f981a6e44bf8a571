// What the program needs of the system, and where the Linux and the
// Windows console builds differ: the calls declared here are made in
// linux.cpp or windows.cpp, the rest are small enough to stand here.
#ifndef PLAINSIFT_PLATFORM_H
#define PLAINSIFT_PLATFORM_H

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#ifndef _WIN32
// A 32-bit build without large files and 64-bit time fails the status
// check of a file over 2 GiB, dated after January 2038 or with a large
// inode number; the build sets them, and these keep it so.
static_assert(sizeof(off_t) == 8, "off_t must be 64 bits: build with _FILE_OFFSET_BITS=64");
static_assert(sizeof(time_t) == 8, "time_t must be 64 bits: build with _TIME_BITS=64");
static_assert(sizeof(ino_t) == 8, "ino_t must be 64 bits: build with _FILE_OFFSET_BITS=64");
#endif

#ifdef _WIN32
#include <io.h>
#endif
#include <sys/stat.h>

// The folder that relative names are looked up from, as the dir of the
// calls below.
#ifdef _WIN32
constexpr int current_folder = -1;
#else
constexpr int current_folder = AT_FDCWD;
#endif

// A descriptor closed when it goes out of scope, or current_folder.
class owned_fd {
public:
	owned_fd() = default;
	explicit owned_fd(int fd) : fd_(fd) {}
	owned_fd(const owned_fd &) = delete;
	owned_fd &operator=(const owned_fd &) = delete;
	~owned_fd() { reset(current_folder); }
	int get() const { return fd_; }
	// Closes the descriptor held, and holds fd instead.
	void reset(int fd)
	{
		if (fd_ >= 0)
			close(fd_);
		fd_ = fd;
	}

private:
	int fd_ = current_folder;
};

// Whether a name too long for one call can be looked at from its
// folders, opened in turn: not on Windows, where a folder cannot be
// opened to look names up from.
#ifdef _WIN32
constexpr bool looks_from_folders = false;
#else
constexpr bool looks_from_folders = true;
#endif

// The status of path in dir (current_folder, or a folder that
// open_folder_at opened), following a symbolic link in its last
// component or not. 0, or -1 with errno.
int status_at(int dir, const char *path, struct stat &st);
int link_status_at(int dir, const char *path, struct stat &st);
// The status check of a name to be opened, which stops at a symbolic
// link in its last component, as link_status_at does.
int name_status_at(int dir, const char *path, struct stat &st);

// Whether the links in folder, relative to the current folder, may be
// the magic ones of /proc, whose text need not lead where they do: yes
// where the folder's file system cannot be told.
bool may_hold_magic_links(const char *folder);

// Whether a status is that of a symbolic link.
bool is_link(const struct stat &st);

// What the symbolic link at path in dir holds, or nothing with errno.
std::optional<std::string> link_target_at(int dir, const char *path);

// Opens the folder at path in dir, to look names up from, following
// links. A descriptor, or -1 with errno.
int open_folder_at(int dir, const char *path);

// Opens the file at path in dir for its first bytes, as the name
// stands: should it have changed kind since its status check, nothing
// blocks on it and no terminal becomes ours. Files are read as stored.
int open_header_at(int dir, const char *path);

// Opens a response file for its words: as a text file on Windows, read
// as standard input is, where files saved by old editors end with a
// Ctrl-Z.
int open_words(const char *path);

// Whether the system's own check, by the effective ids, lets this
// process read the file at path in dir, or search the folder.
bool may_read_at(int dir, const char *path);
bool may_search_at(int dir, const char *path);

// The careful open, which follows no symbolic link but to a regular
// file, where the system has it (Linux 5.6 and later, through openat2
// and /proc). 0 when it works here, else the errno of why not: ENOSYS
// on Windows.
int careful_open_error();

// Opens path in dir for its first bytes, refusing any symbolic link on
// the way with ELOOP.
int open_header_without_links(int dir, const char *path);

// Opens path in dir following its links, but only if it leads to a
// regular file (ENXIO else), through the inode found: nothing swapped in
// can replace it, so the open may block, as it does for a file under a
// lease while its holder is told to let go.
int open_resolved(int dir, const char *path);

// What ends input typed at a terminal, and what ends it after a line
// that is not to end with a line feed.
#ifdef _WIN32
inline constexpr const char end_of_input_keys[] = "Ctrl-Z, Enter";
inline constexpr const char end_of_unended_line_keys[] = "Ctrl-Z, Enter";
#else
inline constexpr const char end_of_input_keys[] = "Ctrl-D";
inline constexpr const char end_of_unended_line_keys[] = "Ctrl-D twice";
#endif

#ifdef _WIN32
using io_count = unsigned int;	// what the runtime's read and write take
#else
using io_count = std::size_t;
#endif

// Interruptions in a row after which a call has failed: the program
// catches no signal, so a call that is interrupted again and again is
// answered so by its file system.
constexpr int interrupted_max = 8;

// Makes a call again while a signal interrupts it, a few times.
template <typename Call> auto retry_interrupted(Call call)
{
	decltype(call()) r;
	for (int tries = 1; (r = call()) < 0 && errno == EINTR && tries < interrupted_max; tries++)
		;
	return r;
}

// The arguments as the shell or the console's command line gave them,
// the program's own name left out.
std::vector<std::string> platform_arguments(int argc, char **argv);

// Whether the mode bits of a file let this process read it, by its
// effective ids alone, no capability weighed.
bool mode_allows_reading(const struct stat &st);

// Whether no read bit of a file's mode is set, for anyone.
bool no_one_may_read(const struct stat &st);

// Whether the file at path in dir has an access list beyond its mode
// bits, which may refuse what they allow.
bool has_access_list(int dir, const char *path);

// How many descriptors the run may have open at once.
std::size_t descriptor_limit();

// Raises the run's own limit of descriptors towards wanted, as far as
// its hard limit allows; the limit then.
std::size_t raise_descriptor_limit(std::size_t wanted);

// The lowest descriptor not open: those below it the run was given.
int lowest_free_descriptor();

// What a folder's status says of its entries: while its stamp stays the
// same, and was not taken within a tick of the file system's clock after
// a change, no entry has been added, removed or replaced in it.
struct folder_stamp {
	unsigned long long device = 0, inode = 0;
	long long modified_s = 0, changed_s = 0;
	long modified_ns = 0, changed_ns = 0;
	bool recent = true;	// taken too soon after a change to tell the next
};

// The stamp of the folder at path in dir, following links; false with
// errno.
bool folder_stamp_at(int dir, const char *path, folder_stamp &stamp);

inline bool same_stamp(const folder_stamp &a, const folder_stamp &b)
{
	return a.device == b.device && a.inode == b.inode && a.modified_s == b.modified_s &&
	    a.changed_s == b.changed_s && a.modified_ns == b.modified_ns && a.changed_ns == b.changed_ns;
}

// Whether the folder open on fd is the one that path in dir leads to now.
bool leads_to(int dir, const char *path, int fd);

// True when fd is a terminal, where someone may be typing.
bool is_terminal(int fd);

// Which file a descriptor is open on, where the system says.
struct file_identity {
	bool known = false;
	unsigned long long device = 0, inode = 0;
	bool stream = false;	// a pipe, a socket or a terminal: read once
};
file_identity identity_of(int fd);

// Whether reading fd would take what the stream in holds: then both are
// the same pipe, socket or terminal. A regular file or a device opened
// again has a position of its own.
bool takes_from(int fd, const file_identity &in);

// Whether input on fd is ready, or comes within milliseconds; true also
// where the system cannot tell.
bool input_within(int fd, int milliseconds);

// After a read or write of fd failed for want of data or space on a
// descriptor left non-blocking: waits until it is ready, and is true;
// false after any other error.
bool wait_if_not_ready(int fd, bool writing);

// The errno to weigh of a call for a name that failed with error.
int failed_call_errno(int error);

// The system's words for an errno.
std::string describe_error(int errnum);

// As much of n bytes as one read or write is asked for.
inline io_count io_chunk(std::size_t n)
{
	return static_cast<io_count>(std::min<std::size_t>(n, INT_MAX));
}

// Writes all of data to fd, waiting out a full non-blocking pipe. 0, or
// the errno of the write that failed.
inline int write_all(int fd, const char *data, std::size_t n)
{
	while (n > 0) {
		const ssize_t w = write(fd, data, io_chunk(n));
		if (w < 0) {
			if (errno == EINTR || wait_if_not_ready(fd, true))
				continue;
			return errno;
		}
		data += w;
		n -= static_cast<std::size_t>(w);
	}
	return 0;
}

#endif
