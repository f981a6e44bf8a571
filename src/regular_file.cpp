#include "regular_file.h"

#include <cerrno>
#include <charconv>

#include <sys/stat.h>

#include "platform.h"
#include "recognise.h"

namespace {

// A call for the name failed: a file that is not there is dropped in
// silence, anything else is for the caller to weigh.
look failed_with(int error, call where)
{
	const error_class kind = class_of(error, where);
	if (kind == error_class::not_there)
		return {look::dropped};
	return {look::failed, 0, error, kind};
}

// The first bytes of the file open on fd, which is closed. A network or
// FUSE file system may give fewer bytes than asked before the end of the
// file, and may not know its size: it is read until the header is full
// or a read gives nothing. A local file fills the header in one read.
look read_from(int fd, unsigned char *header)
{
	std::size_t got = 0;
	ssize_t n;
	do {
		n = retry_interrupted([&] { return read(fd, header + got, io_chunk(header_size - got)); });
		if (n > 0)
			got += static_cast<std::size_t>(n);
	} while (n > 0 && got < header_size);
	const int error = errno;
	// What the open took for a file may have been swapped for something
	// else since its status check, a directory or a FIFO: then there is
	// no file to read.
	struct stat st;
	const bool file = n >= 0 || fstat(fd, &st) != 0 || S_ISREG(st.st_mode);
	close(fd);
	if (n < 0)
		return file ? failed_with(error, call::read) : look{look::dropped};
	return {look::read, got};
}

// Whether the file's own permissions let this process read it, by its
// mode bits and by the system's own check of them: then an open that
// was refused was refused by something else.
bool permissions_allow_reading(int dir, const char *path, const struct stat &st)
{
	return mode_allows_reading(st) && faccessat(dir, path, R_OK, AT_EACCESS) == 0;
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

namespace {

#ifdef HAVE_OPENAT2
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

// The file that fd stands for, opened anew through /proc: the very
// inode, whatever its name points at by now.
int reopen(int fd, int flags)
{
	char path[32] = "/proc/self/fd/";
	const std::size_t prefix = sizeof "/proc/self/fd/" - 1;
	*std::to_chars(path + prefix, path + sizeof path - 1, fd).ptr = '\0';
	return retry_interrupted([&] { return open(path, flags); });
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
	if (retry_interrupted([&] { return fstat(path_fd, &st); }) == 0) {
		if (S_ISREG(st.st_mode))
			fd = reopen(path_fd, header_open_flags & ~O_NONBLOCK);
		else
			errno = ENXIO;	// no file to read, which is no failure of the run
	}
	close_keeping_errno(path_fd);
	return fd;
}
#endif

// Opens path in dir, where the status check found a regular file. The
// careful way: one call that refuses any symbolic link on the way, which
// nearly every name has none of; a link in the last component, or a file
// under a lease, resolved as above; a link on the way, when the caller
// may hold the directory, left to it with ELOOP. A FIFO or device
// renamed into the path's own place is not refused: the non-blocking open
// takes it, and wakes a FIFO's waiting writer.
int open_checked(int dir, const char *path, open_mode mode, bool may_hold)
{
#ifdef HAVE_OPENAT2
	if (mode == open_mode::careful) {
		int fd = open_without_links(dir, path, header_open_flags);
		if (fd >= 0 || (errno != ELOOP && errno != EAGAIN) ||
		    (errno == ELOOP && may_hold))
			return fd;
		return open_resolved(dir, path);
	}
#endif
	(void)mode;
	(void)may_hold;
	return retry_interrupted([&] { return openat(dir, path, header_open_flags); });
}

// The look at one path, relative to dir (AT_FDCWD or a directory held):
// its status check, its open, its first bytes. With may_hold, a link in
// the directory part is left to the caller, as hold.
look look_at(int dir, const char *path, open_mode mode, unsigned char *header, bool may_hold,
    bool &hold)
{
	hold = false;
	struct stat st;
	if (retry_interrupted([&] { return fstatat(dir, path, &st, 0); }) != 0)
		return failed_with(errno, call::status_check);
	// Anything but a regular file is never opened: opening a FIFO can
	// block or wake its writer, opening a device can have side effects.
	if (!S_ISREG(st.st_mode))
		return {look::dropped};
	int fd = open_checked(dir, path, mode, may_hold);
	if (fd >= 0)
		return read_from(fd, header);
	const int error = errno;
	hold = may_hold && error == ELOOP;
	// As named, a blocking open could hang on a FIFO swapped in, so a
	// file under a lease is not waited for.
	if (mode == open_mode::as_named && error == EAGAIN)
		return {look::leased};
	if ((error == EACCES || error == EPERM) && permissions_allow_reading(dir, path, st)) {
		return {look::failed, 0, error, error_class::unread, true};
	}
	return failed_with(error, call::open);
}

// Prefixes held at most: enough for /bin, /lib, /sbin and a linked
// home or project folder, few enough to cost no descriptor a name needs.
constexpr std::size_t held_max = 8;

void let_go_all(look_state &looks)
{
	for (const held_prefix &p : looks.held)
		close(p.fd);
	looks.held.clear();
}

} // namespace

look_state::~look_state()
{
	let_go_all(*this);
}

void input_waits(look_state &looks)
{
	let_go_all(looks);
}

// The careful way: a name whose open meets a link in its directory part
// holds the shortest leading part that is a link, opened once following
// links, and it and every later name under it are checked and opened
// there on the rest of their names, refusing any link: a link swapped in
// for a held part cannot move the open away from what was checked, and
// one in the rest is met there. A name not found under a held prefix is
// looked at again by name, and if it is found so, the prefix is out of
// date and let go.
#ifdef HAVE_OPENAT2
namespace {

bool has_directory_part(std::string_view path)
{
	return path.find('/') != std::string_view::npos;
}

// Lets go of the prefix held for path, if there is one.
void let_go(look_state &looks, const std::string &path)
{
	for (auto p = looks.held.begin(); p != looks.held.end(); ++p)
		if (p->path == path) {
			close(p->fd);
			looks.held.erase(p);
			return;
		}
}

// Where the leading part of rel, a path relative to dir, ends that is the
// shortest to be a symbolic link: past its "/" (and any more after it).
// Else, or if a part cannot be looked at, where rel's directory part
// ends, which is then held as it stands.
std::size_t linked_part(int dir, std::string_view rel)
{
	const std::size_t last = rel.rfind('/');
	const auto past_slashes = [&](std::size_t i) {
		while (i < rel.size() && rel[i] == '/')
			i++;
		return i;
	};
	for (std::size_t s = rel.find('/', 1); s != std::string_view::npos && s <= last;
	    s = rel.find('/', s + 1)) {
		if (rel[s - 1] == '/')
			continue;
		const std::string part(rel.substr(0, s));
		struct stat st;
		if (retry_interrupted([&] { return fstatat(dir, part.c_str(), &st, AT_SYMLINK_NOFOLLOW); }) != 0)
			break;
		if (S_ISLNK(st.st_mode))
			return past_slashes(s);
	}
	return past_slashes(last);
}

// Holds the leading part of name that ends in a link, under the prefix
// held at base (or from the start, base < 0); the oldest prefix makes
// room. Its index, or -1 with errno.
int hold_prefix(look_state &looks, int base, std::string_view name)
{
	const std::size_t from = base < 0 ? 0 : looks.held[static_cast<std::size_t>(base)].path.size();
	const int dir = base < 0 ? AT_FDCWD : looks.held[static_cast<std::size_t>(base)].fd;
	const std::size_t end = from + linked_part(dir, name.substr(from));
	const std::string part(name.substr(from, end - from));
	const int fd = retry_interrupted([&] {
		return openat(dir, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
	});
	if (fd < 0)
		return -1;
	const std::string path(name.substr(0, end));
	let_go(looks, path);
	if (looks.held.size() == held_max) {
		close(looks.held.front().fd);
		looks.held.erase(looks.held.begin());
	}
	looks.held.push_back({fd, path});
	return static_cast<int>(looks.held.size() - 1);
}

// The held prefix that is the longest leading part of name, or -1. A
// prefix followed by more slashes would leave a rest that names a path
// from the root.
int longest_held(const look_state &looks, std::string_view name)
{
	int found = -1;
	for (std::size_t i = 0; i < looks.held.size(); i++) {
		const std::string &path = looks.held[i].path;
		if (name.substr(0, path.size()) == path && name.substr(path.size(), 1) != "/" &&
		    (found < 0 || path.size() > looks.held[static_cast<std::size_t>(found)].path.size()))
			found = static_cast<int>(i);
	}
	return found;
}

// Links under links: a few deep are held each in turn, any more are
// resolved as a link in the last component is.
constexpr int nested_max = 4;

// The look at name under the held prefix at index, on the rest of it; a
// link in the rest's directory part is held in turn.
look look_under(look_state &looks, int index, std::string_view name, unsigned char *header)
{
	for (int depth = 1;; depth++) {
		const held_prefix &p = looks.held[static_cast<std::size_t>(index)];
		const char *rest = name.data() + p.path.size();
		bool hold;
		look l = look_at(p.fd, rest, open_mode::careful, header,
		    depth < nested_max && has_directory_part(rest), hold);
		if (!hold)
			return l;
		if ((index = hold_prefix(looks, index, name)) < 0)
			return failed_with(errno, call::open);
	}
}

look read_carefully_once(look_state &looks, std::string_view name, unsigned char *header)
{
	std::string missed;	// the prefix under which the name was not found
	if (const int under = longest_held(looks, name); under >= 0) {
		look l = look_under(looks, under, name, header);
		if (l.outcome != look::dropped)
			return l;
		missed = looks.held[static_cast<std::size_t>(under)].path;
	}
	bool hold;
	look l = look_at(AT_FDCWD, name.data(), open_mode::careful, header, has_directory_part(name),
	    hold);
	// Found by name where a held prefix showed nothing: the prefix is out
	// of date.
	if (!missed.empty() && (hold || l.outcome != look::dropped))
		let_go(looks, missed);
	if (!hold)
		return l;
	const int index = hold_prefix(looks, -1, name);
	return index < 0 ? failed_with(errno, call::open) : look_under(looks, index, name, header);
}

// Held prefixes must never cost a descriptor that a name needs: a run
// short of them lets them go and looks again.
look read_carefully(look_state &looks, std::string_view name, unsigned char *header)
{
	look l = read_carefully_once(looks, name, header);
	if (l.outcome == look::failed && (l.error == EMFILE || l.error == ENFILE) &&
	    !looks.held.empty()) {
		let_go_all(looks);
		l = read_carefully_once(looks, name, header);
	}
	return l;
}

} // namespace
#endif

look read_header(look_state &looks, std::string_view name, unsigned char *header)
{
#ifdef HAVE_OPENAT2
	if (looks.mode == open_mode::careful)
		return read_carefully(looks, name, header);
#endif
	bool hold;
	return look_at(AT_FDCWD, name.data(), looks.mode, header, false, hold);
}

// Kernels before 5.6 lack openat2, some sandboxes refuse it, and /proc
// may not be mounted: then names are opened as named. A run that is
// short of descriptors or memory cannot tell, and ends.
int choose_open_mode(open_mode &mode)
{
	mode = open_mode::as_named;
#ifdef HAVE_OPENAT2
	int dir = open_without_links(AT_FDCWD, "/", O_PATH | O_CLOEXEC);
	if (dir < 0)
		return class_of(errno, call::open) == error_class::run_ends ? errno : 0;
	// Reopened for reading, as the names will be.
	int again = reopen(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	close_keeping_errno(dir);
	if (again < 0)
		return class_of(errno, call::open) == error_class::run_ends ? errno : 0;
	close(again);
	mode = open_mode::careful;
#endif
	return 0;
}
