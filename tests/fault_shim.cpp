// Preloaded into the program by the tests to make faults happen on cue.
// Just after the status check (fstatat) of a name, in its directory:
// - ending in ".vanish", its file is removed;
// - ending in ".todir", it is replaced by a directory;
// - ending in ".tofifo", by a FIFO;
// - ending in ".swap", by a symbolic link to the path in
//   FAULT_SWAP_TARGET;
// - ending in ".redir", the symbolic link FAULT_REPOINT_LINK is pointed
//   at FAULT_REPOINT_TARGET, or with FAULT_REPOINT_RENAME set, replaced
//   by the directory FAULT_REPOINT_TARGET, renamed into its place; a
//   target of several paths between colons is taken a path each time,
//   the last one again and again;
// - ending in ".remake", the next close of a file empties the folder
//   FAULT_REMAKE_DIR of the files named in FAULT_REMAKE_FILES, removes it
//   and makes it again with them.
// The status check of a name ending in ".statfail" fails with the errno
// in FAULT_ERRNO, only the first time if FAULT_ONCE is set; that of a
// name ending in ".errno" and a number fails with that errno; with
// FAULT_STAT_FAILS_AFTER=N every status check after the first N fails
// so, as on a file system whose server has gone, in programs whose names
// begin with FAULT_PROGRAM if that is set, making the file FAULT_MARK if
// that is set. With FAULT_REOPEN_ERRNO set, an open of /proc/self/fd/N
// for reading fails with that errno, as in a sandbox that allows
// O_PATH opens there and no other. FAULT_SHORT_READS makes each read of a
// file other than standard input give one byte at most; with
// FAULT_READ_ERRNO set, every such read after the first
// FAULT_READ_FAILS_AFTER (0 if unset) fails with that errno, and with
// FAULT_SIZE_ZERO the status check of a regular file says it is empty,
// as on a file system that cannot know a size. With
// FAULT_CLOSE_STDOUT set the final close of standard output fails with
// EIO, as it can on a network file system; and with
// FAULT_STDIN_FAILS_AFTER=N standard input yields N bytes, then fails
// with EIO. With FAULT_WHOLE_SECONDS set, a folder's times are whole
// seconds, as on a file system that keeps no finer ones.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <cstdarg>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The C library's own name for what the program calls as fstatat: a
// build with large files and 64-bit time calls another function, and a
// shim that wrapped the old one would see nothing.
#if defined(__USE_TIME_BITS64)
constexpr char fstatat_symbol[] = "__fstatat64_time64";
#elif defined(__USE_FILE_OFFSET64)
constexpr char fstatat_symbol[] = "fstatat64";
#else
constexpr char fstatat_symbol[] = "fstatat";
#endif
#if defined(__USE_FILE_OFFSET64)
constexpr char open_symbol[] = "open64";
#else
constexpr char open_symbol[] = "open";
#endif

bool remake_pending = false;

// What ".remake" asks for: the folder gone, and another in its place
// with files of the same names.
void remake_folder()
{
	const char *dir = std::getenv("FAULT_REMAKE_DIR");
	const char *files = std::getenv("FAULT_REMAKE_FILES");
	if (!dir || !files)
		abort();
	const std::string names = files;
	for (int pass = 0; pass < 2; pass++) {
		for (std::size_t at = 0; at < names.size();) {
			const std::size_t end = std::min(names.find(' ', at), names.size());
			const std::string path = std::string(dir) + "/" + names.substr(at, end - at);
			if (pass == 0) {
				unlink(path.c_str());
			} else {
				FILE *f = std::fopen(path.c_str(), "w");
				if (!f)
					abort();
				std::fputs("text\n", f);
				std::fclose(f);
			}
			at = end + 1;
		}
		if (pass == 0 && (rmdir(dir) != 0 || mkdir(dir, 0755) != 0))
			abort();
	}
}

bool ends_with(const char *s, const char *suffix)
{
	const std::size_t n = std::strlen(s), m = std::strlen(suffix);
	return n >= m && std::strcmp(s + n - m, suffix) == 0;
}

// Whether this status check is one that FAULT_STAT_FAILS_AFTER fails.
bool file_system_gone()
{
	static const char *const after = std::getenv("FAULT_STAT_FAILS_AFTER");
	static const char *const program = std::getenv("FAULT_PROGRAM");
	static unsigned long left = after ? std::strtoul(after, nullptr, 10) : 0;
	if (!after || (program &&
	    std::strncmp(program_invocation_short_name, program, std::strlen(program)) != 0))
		return false;
	if (left == 0) {
		if (const char *mark = std::getenv("FAULT_MARK"))
			if (FILE *f = std::fopen(mark, "w"))
				std::fclose(f);
		return true;
	}
	left--;
	return false;
}

// N for a path that ends in ".errnoN", else 0.
int errno_in_name(const char *path)
{
	const char *at = std::strstr(path, ".errno");
	if (!at)
		return 0;
	while (const char *later = std::strstr(at + 1, ".errno"))
		at = later;
	at += sizeof ".errno" - 1;
	if (!*at || std::strspn(at, "0123456789") != std::strlen(at))
		return 0;
	return std::atoi(at);
}

} // namespace

extern "C" int fstatat(int dir, const char *path, struct stat *st, int flags)
{
	using fstatat_fn = int (*)(int, const char *, struct stat *, int);
	static const fstatat_fn real = reinterpret_cast<fstatat_fn>(dlsym(RTLD_NEXT, fstatat_symbol));
	static bool failed = false;
	if (std::getenv("FAULT_ERRNO") && (file_system_gone() ||
	    (ends_with(path, ".statfail") && !(failed && std::getenv("FAULT_ONCE"))))) {
		failed = true;
		errno = std::atoi(std::getenv("FAULT_ERRNO"));
		return -1;
	}
	if (const int error = errno_in_name(path)) {
		errno = error;
		return -1;
	}
	int r = real(dir, path, st, flags);
	if (r == 0 && S_ISREG(st->st_mode) && std::getenv("FAULT_SIZE_ZERO"))
		st->st_size = 0;
	if (r == 0 && S_ISDIR(st->st_mode) && std::getenv("FAULT_WHOLE_SECONDS"))
		st->st_mtim.tv_nsec = st->st_ctim.tv_nsec = 0;
	if (r == 0 && ends_with(path, ".vanish")) {
		unlinkat(dir, path, 0);
	} else if (r == 0 && ends_with(path, ".todir")) {
		unlinkat(dir, path, 0);
		mkdirat(dir, path, 0755);
	} else if (r == 0 && ends_with(path, ".tofifo")) {
		unlinkat(dir, path, 0);
		mkfifoat(dir, path, 0644);
	} else if (r == 0 && ends_with(path, ".redir") && std::getenv("FAULT_REPOINT_LINK")) {
		const char *link = std::getenv("FAULT_REPOINT_LINK");
		static const char *targets = std::getenv("FAULT_REPOINT_TARGET");
		const char *colon = std::strchr(targets, ':');
		const std::string target(targets, colon ? colon : targets + std::strlen(targets));
		if (colon)
			targets = colon + 1;
		unlink(link);
		if ((std::getenv("FAULT_REPOINT_RENAME") ? rename(target.c_str(), link) :
		    symlink(target.c_str(), link)) != 0)
			abort();
	} else if (r == 0 && ends_with(path, ".remake")) {
		remake_pending = true;
	} else if (r == 0 && ends_with(path, ".swap") && std::getenv("FAULT_SWAP_TARGET")) {
		unlinkat(dir, path, 0);
		if (symlinkat(std::getenv("FAULT_SWAP_TARGET"), dir, path) != 0)
			abort();
	}
	return r;
}

extern "C" int close(int fd)
{
	using close_fn = int (*)(int);
	static const close_fn real = reinterpret_cast<close_fn>(dlsym(RTLD_NEXT, "close"));
	int r = real(fd);
	if (fd > STDERR_FILENO && remake_pending) {
		remake_pending = false;
		remake_folder();
	}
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
	static const char *const read_errno = std::getenv("FAULT_READ_ERRNO");
	static const char *const read_after = std::getenv("FAULT_READ_FAILS_AFTER");
	static unsigned long reads_left = read_after ? std::strtoul(read_after, nullptr, 10) : 0;
	if (fd != STDIN_FILENO && read_errno) {
		if (reads_left == 0) {
			errno = std::atoi(read_errno);
			return -1;
		}
		reads_left--;
	}
	if (fd != STDIN_FILENO && std::getenv("FAULT_SHORT_READS"))
		return real(fd, buf, n < 1 ? n : 1);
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

extern "C" int open(const char *path, int flags, ...)
{
	using open_fn = int (*)(const char *, int, ...);
	static const open_fn real = reinterpret_cast<open_fn>(dlsym(RTLD_NEXT, open_symbol));
	mode_t mode = 0;
	if (flags & (O_CREAT | O_TMPFILE)) {
		va_list ap;
		va_start(ap, flags);
		mode = static_cast<mode_t>(va_arg(ap, int));
		va_end(ap);
	}
	static const char *const refuse = std::getenv("FAULT_REOPEN_ERRNO");
	if (refuse && !(flags & O_PATH) && std::strncmp(path, "/proc/self/fd/", 14) == 0) {
		errno = std::atoi(refuse);
		return -1;
	}
	return real(path, flags, mode);
}
