#include "held.h"

#include <cerrno>

#include <sys/stat.h>

#include "platform.h"

// A name whose careful open meets a link in its directory part holds
// the shortest leading part that is a link, opened once following links,
// and it and every later name under it are checked and opened there on
// the rest of their names, refusing any link: a link swapped in for a
// held part cannot move the open away from what was checked, and one in
// the rest is met there. A name not found under a held prefix is looked
// at again by name, and if it is found so, the prefix is out of date and
// let go.

namespace {

// Prefixes held at most: enough for /bin, /lib, /sbin and a linked
// home or project folder, few enough to cost no descriptor a name needs.
// Past that, the oldest makes room.
constexpr std::size_t held_max = 8;

// Links under links: a few deep are held each in turn, any more are
// resolved as a link in the last component is.
constexpr int nested_max = 4;

bool has_directory_part(std::string_view path)
{
	return path.find('/') != std::string_view::npos;
}

// Lets go of the prefix held for path, if there is one.
void let_go(look_state &looks, std::string_view path)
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
// held at base (or from the start, base < 0), in place of any held for
// the same part. Its index, or -1 with errno. Room made for it moves the
// prefixes after the oldest: an index taken before is then out of date.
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
			return failed_look(errno, call::open);
	}
}

look look_carefully_once(look_state &looks, std::string_view name, unsigned char *header)
{
	// The prefix under which the name was not found, as a leading part
	// of it: the look under it may make room, which moves the others.
	std::string_view missed;
	if (const int under = longest_held(looks, name); under >= 0) {
		const std::size_t length = looks.held[static_cast<std::size_t>(under)].path.size();
		look l = look_under(looks, under, name, header);
		if (l.outcome != look::dropped)
			return l;
		missed = name.substr(0, length);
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
	return index < 0 ? failed_look(errno, call::open) : look_under(looks, index, name, header);
}

// Held prefixes must never cost a descriptor that a name needs: a run
// short of them lets them go and looks again.
look look_carefully(look_state &looks, std::string_view name, unsigned char *header)
{
	look l = look_carefully_once(looks, name, header);
	if (l.outcome == look::failed && (l.error == EMFILE || l.error == ENFILE) &&
	    !looks.held.empty()) {
		let_go_of_held(looks);
		l = look_carefully_once(looks, name, header);
	}
	return l;
}

} // namespace

look_state::~look_state()
{
	let_go_of_held(*this);
}

void let_go_of_held(look_state &looks)
{
	for (const held_prefix &p : looks.held)
		close(p.fd);
	looks.held.clear();
}

look look_at_name(look_state &looks, std::string_view name, unsigned char *header)
{
	if (looks.mode == open_mode::careful)
		return look_carefully(looks, name, header);
	bool hold;
	return look_at(AT_FDCWD, name.data(), looks.mode, header, false, hold);
}
