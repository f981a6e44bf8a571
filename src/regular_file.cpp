#include "regular_file.h"

#include <cerrno>
#include <charconv>

#include <sys/stat.h>

#include "platform.h"

// Errors that say nothing about the file, only that this run could not
// look at it. EOVERFLOW, in a build with 64-bit sizes, dates and inode
// numbers, can only mean a type too small. Any other error is the
// file's: it does not exist, access is refused, it is no file to read,
// its device fails.
constexpr int run_errors[] = {EMFILE, ENFILE, ENOMEM, ENOBUFS, EOVERFLOW};

bool ends_the_run(int errnum)
{
	for (int e : run_errors)
		if (errnum == e)
			return true;
	return false;
}

// The careful open needs openat2 (Linux 5.6): its header, which older
// kernel headers and some C libraries lack, and its system call number.
#if defined(__linux__) && __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#include <sys/syscall.h>
#if defined(SYS_openat2)
#define HAVE_OPENAT2 1
#endif
#endif

#ifdef HAVE_OPENAT2

namespace {

// The C library adds O_LARGEFILE to its own opens in a large-file
// build; a 32-bit kernel refuses a file over 2 GiB to a raw call without
// it. It means nothing to an O_PATH open.
constexpr int large_file =
#ifdef O_LARGEFILE
    O_LARGEFILE;
#else
    0;
#endif

int open_without_links(const char *name, int flags)
{
	open_how how{};
	how.flags = static_cast<unsigned>((flags & O_PATH) ? flags : flags | large_file);
	how.resolve = RESOLVE_NO_SYMLINKS;
	return retry_interrupted([&] {
		return static_cast<int>(syscall(SYS_openat2, AT_FDCWD, name, &how, sizeof how));
	});
}

// The file that fd stands for, opened anew through /proc: the very
// inode, whatever its name points at by now.
int reopen(int fd, int flags)
{
	char path[32] = "/proc/self/fd/";
	const std::size_t prefix = sizeof "/proc/self/fd/" - 1;
	*std::to_chars(path + prefix, path + sizeof path - 1, fd).ptr = '\0';
	return retry_interrupted([&] { return open(path, flags); });
}

// Closes fd, keeping the errno of what failed before.
void close_keeping_errno(int fd)
{
	const int saved = errno;
	close(fd);
	errno = saved;
}

} // namespace

// What an unprivileged user can swap in for a name is a symbolic link,
// in its last component or in a directory on the way. Nearly every name
// has none, and one call opens it refusing any; a name with one is
// resolved without being opened, and opened only if it is a regular
// file. The non-blocking open of a file under a lease fails while its
// holder is told to let go: it is opened the same way and waited for,
// as the O_PATH descriptor holds the inode and nothing swapped in can
// block the open. A FIFO renamed into the name's own place is not
// refused: the non-blocking open takes it, and wakes a waiting writer.
int open_regular(const char *name, open_mode mode)
{
	if (mode == open_mode::as_named)
		return retry_interrupted([&] { return open(name, header_open_flags); });
	int fd = open_without_links(name, header_open_flags);
	if (fd >= 0 || (errno != ELOOP && errno != EWOULDBLOCK && errno != EAGAIN))
		return fd;
	int path_fd = retry_interrupted([&] { return open(name, O_PATH | O_CLOEXEC); });
	if (path_fd < 0)
		return -1;
	struct stat st;
	if (fstat(path_fd, &st) != 0) {
		fd = -1;
	} else if (S_ISREG(st.st_mode)) {
		fd = reopen(path_fd, header_open_flags & ~O_NONBLOCK);
	} else {
		fd = -1;
		errno = ENXIO;	// no file to read, which is no failure of the run
	}
	close_keeping_errno(path_fd);
	return fd;
}

// Kernels before 5.6 lack openat2, some sandboxes refuse it, and /proc
// may not be mounted: then names are opened as named. A run that is
// short of descriptors or memory cannot tell, and ends.
int choose_open_mode(open_mode &mode)
{
	mode = open_mode::as_named;
	int dir = open_without_links("/", O_PATH | O_CLOEXEC);
	if (dir < 0)
		return ends_the_run(errno) ? errno : 0;
	// Reopened for reading, as the names will be.
	int again = reopen(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	close_keeping_errno(dir);
	if (again < 0)
		return ends_the_run(errno) ? errno : 0;
	close(again);
	mode = open_mode::careful;
	return 0;
}

#else

// Elsewhere a name is opened as it stands.
int open_regular(const char *name, open_mode)
{
	return retry_interrupted([&] { return open(name, header_open_flags); });
}

int choose_open_mode(open_mode &mode)
{
	mode = open_mode::as_named;
	return 0;
}

#endif
