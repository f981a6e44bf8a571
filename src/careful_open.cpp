// The careful open on Linux, through openat2 and /proc; windows.cpp has
// none. A kernel before 5.6 answers ENOSYS.
#include "careful_open.h"

#include <cerrno>
#include <charconv>
#include <cstddef>

#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include "platform.h"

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

// Closes fd, keeping the errno of what failed before.
void close_keeping_errno(int fd)
{
	const int saved = errno;
	close(fd);
	errno = saved;
}

} // namespace

int open_without_links(int dir, const char *path, int flags)
{
	open_how how{};
	how.flags = static_cast<unsigned>((flags & O_PATH) ? flags : flags | large_file);
	how.resolve = RESOLVE_NO_SYMLINKS;
	return retry_interrupted([&] {
		return static_cast<int>(syscall(SYS_openat2, dir, path, &how, sizeof how));
	});
}

int reopen(int fd, int flags)
{
	char path[32] = "/proc/self/fd/";
	const std::size_t prefix = sizeof "/proc/self/fd/" - 1;
	*std::to_chars(path + prefix, path + sizeof path - 1, fd).ptr = '\0';
	return retry_interrupted([&] { return open(path, flags); });
}

int open_resolved(int dir, const char *path)
{
	int path_fd = retry_interrupted([&] { return openat(dir, path, O_PATH | O_CLOEXEC); });
	if (path_fd < 0)
		return -1;
	struct stat st;
	int fd = -1;
	if (retry_interrupted([&] { return fstat(path_fd, &st); }) == 0) {
		if (S_ISREG(st.st_mode))
			fd = reopen(path_fd, header_open_flags & ~O_NONBLOCK);
		else
			errno = ENXIO;	// no file to read, which is no failure of the run
	}
	close_keeping_errno(path_fd);
	return fd;
}
