// Preloaded into the program by the tests to make faults happen on cue:
// a file whose name ends in ".vanish" is removed just after its status
// has been checked, one ending in ".todir" is replaced by a directory
// then, one ending in ".tofifo" by a FIFO, and one ending in ".swap" by
// a symbolic link to the path in FAULT_SWAP_TARGET; with FAULT_CLOSE_STDOUT set the final close of standard output
// fails with EIO, as it can on a network file system; and with
// FAULT_STDIN_FAILS_AFTER=N standard input yields N bytes, then fails
// with EIO.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The C library's own name for what the program calls as stat: a build
// with large files and 64-bit time calls another function, and a shim
// that wrapped the old one would see nothing.
#if defined(__USE_TIME_BITS64)
constexpr char stat_symbol[] = "__stat64_time64";
#elif defined(__USE_FILE_OFFSET64)
constexpr char stat_symbol[] = "stat64";
#else
constexpr char stat_symbol[] = "stat";
#endif

bool ends_with(const char *s, const char *suffix)
{
	const std::size_t n = std::strlen(s), m = std::strlen(suffix);
	return n >= m && std::strcmp(s + n - m, suffix) == 0;
}

} // namespace

extern "C" int stat(const char *path, struct stat *st)
{
	using stat_fn = int (*)(const char *, struct stat *);
	static const stat_fn real = reinterpret_cast<stat_fn>(dlsym(RTLD_NEXT, stat_symbol));
	static bool failed = false;
	if (ends_with(path, ".statfail") && std::getenv("FAULT_ERRNO") &&
	    !(failed && std::getenv("FAULT_ONCE"))) {
		failed = true;
		errno = std::atoi(std::getenv("FAULT_ERRNO"));
		return -1;
	}
	int r = real(path, st);
	if (r == 0 && ends_with(path, ".vanish")) {
		unlink(path);
	} else if (r == 0 && ends_with(path, ".todir")) {
		unlink(path);
		mkdir(path, 0755);
	} else if (r == 0 && ends_with(path, ".tofifo")) {
		unlink(path);
		mkfifo(path, 0644);
	} else if (r == 0 && ends_with(path, ".swap") && std::getenv("FAULT_SWAP_TARGET")) {
		unlink(path);
		if (symlink(std::getenv("FAULT_SWAP_TARGET"), path) != 0)
			abort();
	}
	return r;
}

extern "C" int close(int fd)
{
	using close_fn = int (*)(int);
	static const close_fn real = reinterpret_cast<close_fn>(dlsym(RTLD_NEXT, "close"));
	int r = real(fd);
	if (fd == STDOUT_FILENO && r == 0 && std::getenv("FAULT_CLOSE_STDOUT")) {
		errno = EIO;
		return -1;
	}
	return r;
}

extern "C" ssize_t read(int fd, void *buf, std::size_t n)
{
	using read_fn = ssize_t (*)(int, void *, std::size_t);
	static const read_fn real = reinterpret_cast<read_fn>(dlsym(RTLD_NEXT, "read"));
	static const char *const limit = std::getenv("FAULT_STDIN_FAILS_AFTER");
	static std::size_t left = limit ? std::strtoul(limit, nullptr, 10) : 0;
	if (fd != STDIN_FILENO || !limit)
		return real(fd, buf, n);
	if (left == 0) {
		errno = EIO;
		return -1;
	}
	ssize_t r = real(fd, buf, n < left ? n : left);
	if (r > 0)
		left -= static_cast<std::size_t>(r);
	return r;
}
