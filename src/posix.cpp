// The POSIX side of platform.h.
#include "platform.h"

#include <algorithm>
#include <cstring>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>

std::vector<std::string> platform_arguments(int argc, char **argv)
{
	// The shell has split and expanded the command line already.
	return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

// Root reads any file; the owner by the owner's bits, a member of the
// file's group by the group's, anyone else by the others'.
bool mode_allows_reading(const struct stat &st)
{
	const uid_t uid = geteuid();
	if (uid == 0)
		return true;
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
	return {true, st.st_dev, st.st_ino, S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || isatty(fd) == 1};
}

bool takes_from(int fd, const file_identity &in)
{
	const file_identity f = identity_of(fd);
	return in.known && in.stream && f.known && f.device == in.device && f.inode == in.inode;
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
