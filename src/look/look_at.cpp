#include "look_at.h"

#include <cerrno>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "platform.h"
#include "signatures.h"

outcome failed_look(int error, call where)
{
	error = failed_call_errno(error);
	switch (class_of(error, where)) {
	case error_class::not_there:
		return {error == ENOENT ? outcome::missing : outcome::dropped};
	case error_class::unread:
		return {outcome::unread, 0, error};
	case error_class::run_ends:
		break;
	}
	return {outcome::run_ends, 0, error};
}

namespace {

// The first bytes of the file open on fd, which is closed. A network or
// FUSE file system may give fewer bytes than asked before the end of the
// file, and may not know its size: it is read until the header is full
// or a read gives nothing. A local file fills the header in one read.
outcome read_from(int fd)
{
	outcome o{outcome::passed};
	unsigned char *header = o.header.data();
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
		return file ? failed_look(error, call::read) : outcome{outcome::dropped};
	o.count = got;
	return o;
}

// Whether the file's own permissions explain a refused open, so that
// the name is dropped in silence. A file that no one may read refuses
// itself; one that the system's own check lets this process read was
// refused by something else (a sandbox, a security policy, a filter of
// calls); else its mode bits for this process tell, unless an access
// list, which they do not show, may refuse it.
bool permissions_refuse_reading(int dir, const char *path, const struct stat &st)
{
	if (no_one_may_read(st))
		return true;
	if (may_read_at(dir, path))
		return false;
	return !mode_allows_reading(st) || has_access_list(dir, path);
}

// Whether the permissions of path's folders, dir's own (or the root's)
// among them, explain a refused status check: one that this process may
// not search.
bool folders_refuse_lookup(int dir, const char *path, folder_memo &memo)
{
	const std::string_view p(path);
	const std::size_t slash = p.rfind('/');
	const std::string folder(slash == std::string_view::npos ? "" : p.substr(0, slash + 1));
	if (memo.dir == dir && memo.folder == folder)
		return memo.explains;
	bool explains = !may_search_at(dir, p.substr(0, 1) == "/" ? "/" : ".");
	for (std::size_t s = p.find('/', 1); !explains && s != std::string_view::npos && s <= slash;
	    s = p.find('/', s + 1))
		explains = !may_search_at(dir, std::string(p.substr(0, s)).c_str());
	memo = {dir, folder, explains};
	return explains;
}

// Opens path in dir, where the status check found a regular file. The
// careful way: one call that refuses any symbolic link on the way, which
// nearly every name has none of; a link in the last component, or a file
// under a lease, resolved and opened through what it leads to; a link on
// the way, when the caller may hold the directory, left to it with ELOOP.
// A FIFO or device renamed into the path's own place is not refused: the
// non-blocking open takes it, and wakes a FIFO's waiting writer.
int open_checked(int dir, const char *path, open_mode mode, bool may_hold)
{
	if (mode == open_mode::as_named)
		return retry_interrupted([&] { return open_header_at(dir, path); });
	int fd = open_header_without_links(dir, path);
	if (fd >= 0 || (errno != ELOOP && errno != EAGAIN) || (errno == ELOOP && may_hold))
		return fd;
	return open_resolved(dir, path);
}

} // namespace

outcome look_at(int dir, const char *path, look_context &context, bool may_hold)
{
	const open_mode mode = context.mode;
	struct stat st;
	if (retry_interrupted([&] { return status_at(dir, path, st); }) != 0) {
		const int error = errno;
		if (error == EACCES && !folders_refuse_lookup(dir, path, context.memo))
			return {outcome::unread, 0, error, refusal::on_lookup};
		return failed_look(error, call::status_check);
	}
	// Anything but a regular file is never opened: opening a FIFO can
	// block or wake its writer, opening a device can have side effects.
	if (!S_ISREG(st.st_mode))
		return {outcome::dropped};
	int fd = open_checked(dir, path, mode, may_hold);
	if (fd >= 0)
		return read_from(fd);
	const int error = errno;
	// As named, a blocking open could hang on a FIFO swapped in, so a
	// file under a lease is not waited for.
	if (mode == open_mode::as_named && error == EAGAIN)
		return {outcome::leased};
	if ((error == EACCES || error == EPERM) && !permissions_refuse_reading(dir, path, st))
		return {outcome::unread, 0, error, refusal::on_open};
	outcome o = failed_look(error, call::open);
	o.hold = may_hold && error == ELOOP;
	return o;
}

// Without the careful open here, names are opened as named. A run that
// is short of descriptors or memory cannot tell, and ends.
int choose_open_mode(open_mode &mode)
{
	const int error = careful_open_error();
	mode = error == 0 ? open_mode::careful : open_mode::as_named;
	return error != 0 && class_of(error, call::open) == error_class::run_ends ? error : 0;
}
