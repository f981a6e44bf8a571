#include "regular_file.h"

#include <cerrno>
#include <charconv>

#include <sys/stat.h>

#include "error_class.h"
#include "platform.h"

namespace {

// What a failed call for a name comes to.
look failure()
{
	return class_of(errno) == error_class::not_there ? look::dropped : look::failed;
}

// The first bytes of the file open on fd, which is closed. A network or
// FUSE file system may give fewer bytes than asked before the end of the
// file: then, while the status check's size says there is more, it is
// read again. A local file fills the header in one read.
look read_from(int fd, off_t size, unsigned char *header, std::size_t &count)
{
	std::size_t got = 0;
	ssize_t n;
	do {
		n = retry_interrupted([&] { return read(fd, header + got, io_chunk(count - got)); });
		if (n > 0)
			got += static_cast<std::size_t>(n);
	} while (n > 0 && got < count && static_cast<off_t>(got) < size);
	const int error = errno;
	close(fd);
	errno = error;
	if (n < 0)
		return failure();
	count = got;
	return look::read;
}

// A status check that found anything but a regular file, which is never
// opened: opening a FIFO can block or wake its writer, opening a device
// can have side effects.
bool is_regular(int status, const struct stat &st)
{
	return status == 0 && S_ISREG(st.st_mode);
}

// As the name stands, where the system lacks what the careful way needs.
look read_as_named(const char *name, unsigned char *header, std::size_t &count)
{
	struct stat st;
	const int status = retry_interrupted([&] { return stat(name, &st); });
	if (!is_regular(status, st))
		return status == 0 ? look::dropped : failure();
	int fd = retry_interrupted([&] { return open(name, header_open_flags); });
	if (fd < 0)
		return errno == EWOULDBLOCK || errno == EAGAIN ? look::leased : failure();
	return read_from(fd, st.st_size, header, count);
}

} // namespace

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

int open_without_links(int dir, const char *path, int flags)
{
	open_how how{};
	how.flags = static_cast<unsigned>((flags & O_PATH) ? flags : flags | large_file);
	how.resolve = RESOLVE_NO_SYMLINKS;
	return retry_interrupted([&] {
		return static_cast<int>(syscall(SYS_openat2, dir, path, &how, sizeof how));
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

// A path with a link, resolved without being opened and opened only if
// it is a regular file, through the inode that the O_PATH descriptor
// holds: nothing swapped in can replace it, so the open may block, as it
// does for a file under a lease while its holder is told to let go.
int open_resolved(int dir, const char *path)
{
	int path_fd = retry_interrupted([&] { return openat(dir, path, O_PATH | O_CLOEXEC); });
	if (path_fd < 0)
		return -1;
	struct stat st;
	int fd = -1;
	if (fstat(path_fd, &st) == 0) {
		if (S_ISREG(st.st_mode))
			fd = reopen(path_fd, header_open_flags & ~O_NONBLOCK);
		else
			errno = ENXIO;	// no file to read, which is no failure of the run
	}
	close_keeping_errno(path_fd);
	return fd;
}

// The open of a path whose status check found a regular file: one call
// that refuses any symbolic link on the way, which nearly every name has
// none of; else resolved, as above. A FIFO renamed into the path's own
// place is not refused: the non-blocking open takes it, and wakes a
// waiting writer.
int open_checked(int dir, const char *path)
{
	int fd = open_without_links(dir, path, header_open_flags);
	if (fd >= 0 || (errno != ELOOP && errno != EWOULDBLOCK && errno != EAGAIN))
		return fd;
	return open_resolved(dir, path);
}

// The status check and the open of base, a last component, both in the
// directory held.
look read_in_directory(int dir, const char *base, unsigned char *header, std::size_t &count)
{
	struct stat st;
	const int status = retry_interrupted([&] { return fstatat(dir, base, &st, 0); });
	if (!is_regular(status, st))
		return status == 0 ? look::dropped : failure();
	int fd = open_checked(dir, base);
	return fd < 0 ? failure() : read_from(fd, st.st_size, header, count);
}

} // namespace

header_reader::~header_reader()
{
	forget_directory(*this);
}

void forget_directory(header_reader &reader)
{
	if (reader.dir_fd >= 0)
		close(reader.dir_fd);
	reader.dir_fd = -1;
	reader.dir.clear();
}

// A name whose open refuses a link in its directory part opens that
// directory once, following links, and it and the names after it in the
// same directory are checked and opened there, on their last component.
// A link swapped in for that directory cannot move the open away from
// what was checked; one swapped in for the last component is refused.
look read_header(header_reader &reader, std::string_view name, unsigned char *header,
    std::size_t &count)
{
	if (reader.mode == open_mode::as_named)
		return read_as_named(name.data(), header, count);
	const std::size_t slash = name.rfind('/');
	const std::string_view dir = slash == std::string_view::npos ? "" : name.substr(0, slash + 1);
	const char *const base = name.data() + dir.size();
	if (reader.dir_fd >= 0) {
		if (dir == reader.dir) {
			look l = read_in_directory(reader.dir_fd, base, header, count);
			// The directory may have gone or changed since it was
			// opened: only the name itself can say that a file is not
			// there.
			if (l != look::dropped)
				return l;
		}
		forget_directory(reader);
	}

	struct stat st;
	const int status = retry_interrupted([&] { return stat(name.data(), &st); });
	if (!is_regular(status, st))
		return status == 0 ? look::dropped : failure();
	int fd = open_without_links(AT_FDCWD, name.data(), header_open_flags);
	if (fd >= 0)
		return read_from(fd, st.st_size, header, count);
	if (errno == ELOOP && !dir.empty() && base[0] != '\0') {
		reader.dir_fd = retry_interrupted([&] {
			return open(std::string(dir).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
		});
		if (reader.dir_fd < 0)
			return failure();
		reader.dir = dir;
		// Checked again where it is opened.
		return read_in_directory(reader.dir_fd, base, header, count);
	}
	if (errno != ELOOP && errno != EWOULDBLOCK && errno != EAGAIN)
		return failure();
	fd = open_resolved(AT_FDCWD, name.data());
	return fd < 0 ? failure() : read_from(fd, st.st_size, header, count);
}

// Kernels before 5.6 lack openat2, some sandboxes refuse it, and /proc
// may not be mounted: then names are opened as named. A run that is
// short of descriptors or memory cannot tell, and ends.
int choose_open_mode(open_mode &mode)
{
	mode = open_mode::as_named;
	int dir = open_without_links(AT_FDCWD, "/", O_PATH | O_CLOEXEC);
	if (dir < 0)
		return class_of(errno) == error_class::run_ends ? errno : 0;
	// Reopened for reading, as the names will be.
	int again = reopen(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	close_keeping_errno(dir);
	if (again < 0)
		return class_of(errno) == error_class::run_ends ? errno : 0;
	close(again);
	mode = open_mode::careful;
	return 0;
}

#else

// Elsewhere a name is opened as it stands.
header_reader::~header_reader() = default;

void forget_directory(header_reader &) {}

look read_header(header_reader &, std::string_view name, unsigned char *header, std::size_t &count)
{
	return read_as_named(name.data(), header, count);
}

int choose_open_mode(open_mode &mode)
{
	mode = open_mode::as_named;
	return 0;
}

#endif
