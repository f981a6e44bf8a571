#include "regular_file.h"

#include <cerrno>
#include <charconv>

#include <sys/stat.h>

#include "platform.h"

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
	return static_cast<int>(syscall(SYS_openat2, AT_FDCWD, name, &how, sizeof how));
}

// The file that fd stands for, opened anew through /proc: the very
// inode, whatever its name points at by now.
int reopen(int fd, int flags)
{
	char path[32] = "/proc/self/fd/";
	const std::size_t prefix = sizeof "/proc/self/fd/" - 1;
	*std::to_chars(path + prefix, path + sizeof path - 1, fd).ptr = '\0';
	return open(path, flags);
}

} // namespace

// What an unprivileged user can swap in for a name is a symbolic link,
// in its last component or in a directory on the way. Nearly every name
// has none, and one call opens it refusing any; a name with one is
// resolved without being opened, and opened only if it is a regular
// file.
int open_regular(const char *name, open_mode mode)
{
	if (mode == open_mode::plain)
		return open(name, header_open_flags);
	int fd = open_without_links(name, header_open_flags);
	if (fd >= 0 || errno != ELOOP)
		return fd;
	int path_fd = open(name, O_PATH | O_CLOEXEC);
	if (path_fd < 0)
		return -1;
	struct stat st;
	fd = -1;
	if (fstat(path_fd, &st) == 0 && S_ISREG(st.st_mode))
		fd = reopen(path_fd, header_open_flags);
	close(path_fd);
	return fd;
}

// Kernels before 5.6 lack openat2, some sandboxes refuse it, and /proc
// may not be mounted.
open_mode choose_open_mode()
{
	int dir = open_without_links("/", O_PATH | O_CLOEXEC);
	if (dir < 0)
		return open_mode::plain;
	int again = reopen(dir, O_PATH | O_CLOEXEC);
	close(dir);
	if (again < 0)
		return open_mode::plain;
	close(again);
	return open_mode::careful;
}

#else

// Elsewhere a name is opened as it stands.
int open_regular(const char *name, open_mode)
{
	return open(name, header_open_flags);
}

open_mode choose_open_mode()
{
	return open_mode::plain;
}

#endif
