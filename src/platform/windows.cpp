// The Windows console side of platform.h.
#include "platform.h"

#include <algorithm>
#include <cstring>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "command_line.h"

// The arguments come from the command line itself, so the runtime need
// not expand wildcards in argv.
extern "C" {
int _dowildcard = 0;
}

namespace {

// The names that an unquoted pattern matches, sorted, or the pattern
// itself when it matches none.
std::vector<std::string> expand_wildcard(const std::string &pattern)
{
	if (pattern.find_first_of("*?") == std::string::npos)
		return {pattern};
	const std::size_t cut = pattern.find_last_of("/\\:");
	const std::string dir = cut == std::string::npos ? "" : pattern.substr(0, cut + 1);
	std::vector<std::string> names;
	WIN32_FIND_DATAA found;
	HANDLE h = FindFirstFileA(pattern.c_str(), &found);
	if (h != INVALID_HANDLE_VALUE) {
		do {
			const std::string name = found.cFileName;
			if (name != "." && name != "..")
				names.push_back(dir + name);
		} while (FindNextFileA(h, &found));
		FindClose(h);
	}
	if (names.empty())
		return {pattern};
	std::sort(names.begin(), names.end());
	return names;
}

// The system's errors of a network share that has gone, which the C
// runtime turns into EINVAL or ENOENT.
constexpr unsigned long lost_share[] = {
	ERROR_BAD_NETPATH, ERROR_NETWORK_BUSY, ERROR_DEV_NOT_EXIST, ERROR_BAD_NET_RESP,
	ERROR_UNEXP_NET_ERR, ERROR_NETNAME_DELETED, ERROR_SEM_TIMEOUT, ERROR_VC_DISCONNECTED,
	ERROR_NO_NETWORK, ERROR_CONNECTION_REFUSED, ERROR_NETWORK_UNREACHABLE, ERROR_HOST_UNREACHABLE,
	ERROR_CONNECTION_ABORTED, ERROR_DEVICE_NOT_CONNECTED, ERROR_NOT_CONNECTED,
};

} // namespace

// The runtime would expand patterns within quotes as well on some
// systems, so the command line is split and expanded here.
std::vector<std::string> platform_arguments(int, char **)
{
	std::vector<std::string> args;
	for (const command_word &word : split_command_line(GetCommandLineA())) {
		if (word.quoted) {
			args.push_back(word.text);
			continue;
		}
		for (std::string &name : expand_wildcard(word.text))
			args.push_back(std::move(name));
	}
	return args;
}

// Windows keeps no owners in the mode bits.
bool mode_allows_reading(const struct stat &st)
{
	return (st.st_mode & _S_IREAD) != 0;
}

bool no_one_may_read(const struct stat &st)
{
	return (st.st_mode & _S_IREAD) == 0;
}

// Access lists are not weighed here.
bool has_access_list(int, const char *)
{
	return false;
}

// Names are looked at as they stand, relative to the current folder
// only, and there are no symbolic links to hold folders for.
int status_at(int, const char *path, struct stat &st)
{
	return stat(path, &st);
}

int link_status_at(int, const char *path, struct stat &st)
{
	return stat(path, &st);
}

int name_status_at(int, const char *path, struct stat &st)
{
	return stat(path, &st);
}

bool may_hold_magic_links(const char *)
{
	return true;
}

bool is_link(const struct stat &)
{
	return false;
}

std::optional<std::string> link_target_at(int, const char *)
{
	errno = EINVAL;
	return std::nullopt;
}

int open_folder_at(int, const char *)
{
	errno = ENOSYS;
	return -1;
}

// Files are read as stored; the standard streams stay the runtime's text
// streams, which end input at Ctrl-Z and write "\n" as CR LF.
int open_header_at(int, const char *path)
{
	return open(path, O_RDONLY | O_BINARY);
}

int open_words(const char *path)
{
	return open(path, O_RDONLY | O_TEXT);
}

bool may_read_at(int, const char *path)
{
	return _access(path, R_OK) == 0;
}

bool may_search_at(int, const char *path)
{
	return _access(path, X_OK) == 0;
}

// There are no symbolic links to refuse: names are opened as they stand.
int careful_open_error()
{
	return ENOSYS;
}

int open_header_without_links(int, const char *)
{
	errno = ENOSYS;
	return -1;
}

int open_resolved(int, const char *)
{
	errno = ENOSYS;
	return -1;
}

std::size_t descriptor_limit()
{
	return static_cast<std::size_t>(_getmaxstdio());
}

std::size_t raise_descriptor_limit(std::size_t)
{
	return descriptor_limit();
}

int lowest_free_descriptor()
{
	return 3;
}

// Folders are never held here: names are opened as they stand.
bool folder_stamp_at(int, const char *, folder_stamp &)
{
	errno = ENOSYS;
	return false;
}

bool leads_to(int, const char *, int)
{
	return false;
}

bool is_terminal(int fd)
{
	// The runtime's isatty() is true of NUL and other devices as well.
	DWORD mode;
	return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &mode) != 0;
}

// Windows gives no inode numbers.
file_identity identity_of(int)
{
	return {};
}

bool takes_from(int, const file_identity &)
{
	return false;
}

// No folder is held here, so nothing waits on the answer.
bool input_within(int, int)
{
	return true;
}

bool wait_if_not_ready(int, bool)
{
	return false;
}

int failed_call_errno(int error)
{
	const unsigned long code = _doserrno;
	return std::find(std::begin(lost_share), std::end(lost_share), code) != std::end(lost_share) ?
	    ENETRESET : error;
}

std::string describe_error(int errnum)
{
	if (errnum == ENETRESET)
		return "the network share is gone";
	return std::strerror(errnum);
}
