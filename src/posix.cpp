// The POSIX side of platform.h.
#include "platform.h"

#include <cstring>

#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>

std::vector<std::string> platform_arguments(int argc, char **argv)
{
	// The shell has split and expanded the command line already.
	return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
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

file_identity identity_of(int fd)
{
	struct stat st;
	if (fstat(fd, &st) != 0)
		return {};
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
