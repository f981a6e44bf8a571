// The Linux side of platform.h.
#include "platform.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ctime>

#include <linux/magic.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>

// Kernel headers before 5.6 lack openat2: its structure and number are
// the kernel's own, the same on every architecture, and a kernel
// without it answers ENOSYS, so names are opened as named.
#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#else
#include <linux/types.h>
struct open_how {
	__u64 flags;
	__u64 mode;
	__u64 resolve;
};
#define RESOLVE_NO_SYMLINKS 0x04
#endif
#ifndef SYS_openat2
#define SYS_openat2 437
#endif

namespace {

// Should a name change kind after its status check, nothing blocks on it
// and no terminal becomes ours.
constexpr int header_open_flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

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

int open_without_links(int dir, const char *path, int flags)
{
	open_how how{};
	how.flags = static_cast<unsigned>((flags & O_PATH) ? flags : flags | large_file);
	how.resolve = RESOLVE_NO_SYMLINKS;
	return retry_interrupted([&] {
		return static_cast<int>(syscall(SYS_openat2, dir, path, &how, sizeof how));
	});
}

// The file that fd stands for, opened anew with flags through /proc: the
// very inode, whatever its name points at by now.
int reopen(int fd, int flags)
{
	char path[32] = "/proc/self/fd/";
	const std::size_t prefix = sizeof "/proc/self/fd/" - 1;
	*std::to_chars(path + prefix, path + sizeof path - 1, fd).ptr = '\0';
	return retry_interrupted([&] { return open(path, flags); });
}

} // namespace

int status_at(int dir, const char *path, struct stat &st)
{
	return fstatat(dir, path, &st, 0);
}

int link_status_at(int dir, const char *path, struct stat &st)
{
	return fstatat(dir, path, &st, AT_SYMLINK_NOFOLLOW);
}

// AT_NO_AUTOMOUNT, which fstatat implies, sets a name's own check apart
// from those that weigh its folders, for a filter of calls to tell.
int name_status_at(int dir, const char *path, struct stat &st)
{
	return fstatat(dir, path, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT);
}

bool may_hold_magic_links(const char *folder)
{
	struct statfs fs;
	return retry_interrupted([&] { return statfs(folder, &fs); }) != 0 || fs.f_type == PROC_SUPER_MAGIC;
}

bool is_link(const struct stat &st)
{
	return S_ISLNK(st.st_mode);
}

std::optional<std::string> link_target_at(int dir, const char *path)
{
	std::string target(256, '\0');
	for (;;) {
		const ssize_t n = readlinkat(dir, path, target.data(), target.size());
		if (n < 0)
			return std::nullopt;
		if (static_cast<std::size_t>(n) < target.size()) {
			target.resize(static_cast<std::size_t>(n));
			return target;
		}
		target.resize(2 * target.size());
	}
}

int open_folder_at(int dir, const char *path)
{
	return openat(dir, path, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

int open_header_at(int dir, const char *path)
{
	return openat(dir, path, header_open_flags);
}

int open_words(const char *path)
{
	return open(path, O_RDONLY | O_CLOEXEC);
}

bool may_read_at(int dir, const char *path)
{
	return faccessat(dir, path, R_OK, AT_EACCESS) == 0;
}

bool may_search_at(int dir, const char *path)
{
	return faccessat(dir, path, X_OK, AT_EACCESS) == 0;
}

// Kernels before 5.6 lack openat2, some sandboxes refuse it, and /proc
// may not be mounted. The root is opened as names will be, and reopened
// for reading through /proc.
int careful_open_error()
{
	int dir = open_without_links(AT_FDCWD, "/", O_PATH | O_CLOEXEC);
	if (dir < 0)
		return errno;
	int again = reopen(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	const int error = errno;
	close(dir);
	if (again < 0)
		return error;
	close(again);
	return 0;
}

int open_header_without_links(int dir, const char *path)
{
	return open_without_links(dir, path, header_open_flags);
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

std::vector<std::string> platform_arguments(int argc, char **argv)
{
	// The shell has split and expanded the command line already.
	return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

// The owner reads by the owner's bits, a member of the file's group by
// the group's, anyone else by the others', root too: what root may read
// beyond them, its capabilities give, which the system's own check has
// weighed before. Ids are those of the process's user namespace, where
// an owner that is not mapped is nobody.
bool mode_allows_reading(const struct stat &st)
{
	const uid_t uid = geteuid();
	if (st.st_uid == uid)
		return st.st_mode & S_IRUSR;
	bool member = st.st_gid == getegid();
	const int count = getgroups(0, nullptr);
	if (!member && count > 0) {
		std::vector<gid_t> groups(static_cast<std::size_t>(count));
		const int got = std::max(getgroups(count, groups.data()), 0);
		member = std::find(groups.begin(), groups.begin() + got, st.st_gid) != groups.begin() + got;
	}
	return st.st_mode & (member ? S_IRGRP : S_IROTH);
}

bool no_one_may_read(const struct stat &st)
{
	return (st.st_mode & (S_IRUSR | S_IRGRP | S_IROTH)) == 0;
}

// A directory's descriptor stands for it in a path through /proc.
bool has_access_list(int dir, const char *path)
{
	const std::string at = dir == AT_FDCWD || path[0] == '/' ? std::string(path) :
	    "/proc/self/fd/" + std::to_string(dir) + "/" + path;
	return getxattr(at.c_str(), "system.posix_acl_access", nullptr, 0) >= 0;
}

std::size_t descriptor_limit()
{
	rlimit r;
	if (getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY)
		return static_cast<std::size_t>(sysconf(_SC_OPEN_MAX));
	return static_cast<std::size_t>(r.rlim_cur);
}

std::size_t raise_descriptor_limit(std::size_t wanted)
{
	rlimit r;
	if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur != RLIM_INFINITY && r.rlim_cur < wanted) {
		r.rlim_cur = r.rlim_max == RLIM_INFINITY ? wanted : std::min<rlim_t>(r.rlim_max, wanted);
		setrlimit(RLIMIT_NOFILE, &r);
	}
	return descriptor_limit();
}

int lowest_free_descriptor()
{
	const int fd = fcntl(0, F_DUPFD_CLOEXEC, 0);
	if (fd < 0)
		return errno == EBADF ? 0 : 3;
	close(fd);
	return fd;
}

// A file system's clock ticks at least every 10 ms here; one whose
// times are whole seconds may tick every 2 s, as FAT's do.
bool folder_stamp_at(int dir, const char *path, folder_stamp &stamp)
{
	struct stat st;
	if (retry_interrupted([&] { return fstatat(dir, path, &st, 0); }) != 0)
		return false;
	timespec now;
	clock_gettime(CLOCK_REALTIME_COARSE, &now);
	stamp = {st.st_dev, st.st_ino, st.st_mtim.tv_sec, st.st_ctim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_nsec};
	const bool whole_seconds = st.st_mtim.tv_nsec == 0 && st.st_ctim.tv_nsec == 0;
	const long long tick_ns = whole_seconds ? 2'000'000'000LL : 10'000'000LL;
	const long long now_ns = now.tv_sec * 1'000'000'000LL + now.tv_nsec;
	const long long last_ns = std::max(st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec,
	    st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec);
	stamp.recent = last_ns > now_ns - tick_ns;
	return true;
}

bool leads_to(int dir, const char *path, int fd)
{
	struct stat there, held;
	return retry_interrupted([&] { return fstatat(dir, path, &there, 0); }) == 0 &&
	    fstat(fd, &held) == 0 && there.st_dev == held.st_dev && there.st_ino == held.st_ino;
}

bool is_terminal(int fd)
{
	return isatty(fd) == 1;
}

// A terminal is known by the device behind it, whatever node names it:
// /dev/tty and /dev/pts/N are the same terminal. Where the system cannot
// say (qemu-user lacks the call), by its node.
file_identity identity_of(int fd)
{
	struct stat st;
	if (fstat(fd, &st) != 0)
		return {};
	unsigned int terminal;
	if (isatty(fd) == 1 && ioctl(fd, TIOCGDEV, &terminal) == 0)
		return {true, terminal, ~0ull, true};
	const bool stream = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || isatty(fd) == 1;
	return {true, st.st_dev, st.st_ino, stream};
}

bool takes_from(int fd, const file_identity &in)
{
	const file_identity f = identity_of(fd);
	return in.known && in.stream && f.known && f.device == in.device && f.inode == in.inode;
}

bool input_within(int fd, int milliseconds)
{
	pollfd p{fd, POLLIN, 0};
	int n;
	while ((n = poll(&p, 1, milliseconds)) < 0 && errno == EINTR)
		;
	return n != 0;
}

bool wait_if_not_ready(int fd, bool writing)
{
	if (errno != EAGAIN && errno != EWOULDBLOCK)
		return false;
	pollfd p{fd, static_cast<short>(writing ? POLLOUT : POLLIN), 0};
	while (poll(&p, 1, -1) < 0 && errno == EINTR)
		;
	return true;
}

int failed_call_errno(int error)
{
	return error;
}

std::string describe_error(int errnum)
{
	return std::strerror(errnum);
}
