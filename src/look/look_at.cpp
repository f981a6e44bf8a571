#include "look_at.h"

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "platform.h"
#include "signatures.h"

outcome failed_look(int error, call where)
{
	error = failed_call_errno(error);
	switch (class_of(error, where)) {
	case error_class::dropped_silently:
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
outcome read_from(int fd_taken)
{
	const owned_fd owned(fd_taken);
	const int fd = owned.get();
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

// Links followed on one path at most, as the kernel does: a chain longer
// than this, or a loop, is no file.
constexpr int links_max = 40;

// Whether the walk that the kernel makes to path in dir meets a folder
// that this process may not search: dir's own (or the root's), each
// folder of the path, and, where a symbolic link is on the way or at
// its end, the folders of its target, read relative to the link's
// folder, as far as the first that refuses. A part of the way that is
// no file now explains the refusal too; a way whose every folder may be
// searched does not. links counts the links followed; through_link is
// set when the way went through one.
bool way_refuses(int dir, std::string path, int &links, bool &through_link)
{
	for (;;) {
		const bool absolute = !path.empty() && path[0] == '/';
		if (!may_search_at(dir, absolute ? "/" : "."))
			return true;
		std::size_t from = path.find_first_not_of('/');
		bool followed = false;
		while (from != std::string::npos && !followed) {
			const std::size_t end = std::min(path.find('/', from), path.size());
			const std::string part = path.substr(0, end);
			const std::size_t next = path.find_first_not_of('/', end);
			struct stat st;
			if (link_status_at(dir, part.c_str(), st) != 0)
				return errno != EACCES;
			if (is_link(st)) {
				std::optional<std::string> target = link_target_at(dir, part.c_str());
				if (!target || target->empty() || ++links > links_max)
					return true;
				const std::size_t slash = part.rfind('/');
				std::string way = (*target)[0] == '/' || slash == std::string::npos ?
				    *target : part.substr(0, slash + 1) + *target;
				path = next == std::string::npos ? way : way + "/" + path.substr(next);
				through_link = followed = true;
			} else if (next != std::string::npos) {
				if (!S_ISDIR(st.st_mode) || !may_search_at(dir, part.c_str()))
					return true;
				from = next;
			} else {
				return false;
			}
		}
		if (!followed)
			return false;
	}
}

// Whether the permissions on the way to path explain a refused status
// check. A folder whose own way explains it is remembered, so that the
// names in a folder that may not be searched are weighed once.
bool folders_refuse_lookup(int dir, const char *path, folder_memo &memo)
{
	const std::string_view p(path);
	const std::size_t slash = p.rfind('/');
	const std::string folder(slash == std::string_view::npos ? "" : p.substr(0, slash + 1));
	if (memo.dir == dir && memo.folder == folder && memo.explains)
		return true;
	int links = 0;
	bool through_link = false;
	const bool explains = way_refuses(dir, path, links, through_link);
	if (!through_link)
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

// The look at path, whose status check found st: nothing but a regular
// file is opened, for opening a FIFO can block or wake its writer, and
// opening a device can have side effects.
outcome look_checked(int dir, const char *path, const struct stat &st, look_context &context, bool may_hold)
{
	const open_mode mode = context.mode;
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

outcome failed_status_check(int dir, const char *path, look_context &context)
{
	const int error = errno;
	if (error == EACCES && !folders_refuse_lookup(dir, path, context.memo))
		return {outcome::unread, 0, error, refusal::on_lookup};
	return failed_look(error, call::status_check);
}

// The look at path with its links followed from the start: what a link
// that could not be opened through leads to says why.
outcome look_followed(int dir, const char *path, look_context &context, bool may_hold)
{
	struct stat st;
	if (retry_interrupted([&] { return status_at(dir, path, st); }) != 0)
		return failed_status_check(dir, path, context);
	return look_checked(dir, path, st, context, may_hold);
}

// The look at the link at path, of status link, through a relative
// target: the target is read, and looked at beside the link as a name
// is, its status checked without following a link and its open refusing
// any. Nothing where it cannot be so, for the kernel to resolve instead:
// a chain of links, a link on the target's way, an error to be weighed.
// An absolute target is left to the kernel, for a magic link of /proc
// reads as a path that need not lead to its file; what such a link reads
// is never as long as its size says.
std::optional<outcome> look_through_target(int dir, const char *path, const struct stat &link)
{
	const std::optional<std::string> target = link_target_at(dir, path);
	if (!target || target->empty() || (*target)[0] == '/' ||
	    link.st_size != static_cast<off_t>(target->size()))
		return std::nullopt;
	const std::string_view name(path);
	const std::string way = std::string(name.substr(0, name.rfind('/') + 1)) + *target;
	struct stat st;
	if (way.size() > path_max || retry_interrupted([&] { return name_status_at(dir, way.c_str(), st); }) != 0 ||
	    is_link(st))
		return std::nullopt;
	if (!S_ISREG(st.st_mode))
		return outcome{outcome::dropped};
	const int fd = open_header_without_links(dir, way.c_str());
	if (fd < 0)
		return std::nullopt;
	return read_from(fd);
}

} // namespace

// Careful, the status check stops at a link in the last component, so
// that such a name, which the open that refuses links would refuse, goes
// straight to what it leads to, and holds no folder.
outcome look_at(int dir, const char *path, look_context &context, bool may_hold)
{
	if (context.mode != open_mode::careful)
		return look_followed(dir, path, context, may_hold);
	struct stat st;
	if (retry_interrupted([&] { return name_status_at(dir, path, st); }) != 0)
		return failed_status_check(dir, path, context);
	if (!is_link(st))
		return look_checked(dir, path, st, context, may_hold);
	if (std::optional<outcome> o = look_through_target(dir, path, st))
		return *o;
	return look_resolved(dir, path, context);
}

outcome look_resolved(int dir, const char *path, look_context &context)
{
	const int fd = open_resolved(dir, path);
	if (fd >= 0)
		return read_from(fd);
	if (errno == ENXIO)
		return {outcome::dropped};	// no regular file
	return look_followed(dir, path, context, false);
}

// Without the careful open here, names are opened as named. A run that
// is short of descriptors or memory cannot tell, and ends.
int choose_open_mode(open_mode &mode)
{
	const int error = careful_open_error();
	mode = error == 0 ? open_mode::careful : open_mode::as_named;
	return error != 0 && class_of(error, call::open) == error_class::run_ends ? error : 0;
}
