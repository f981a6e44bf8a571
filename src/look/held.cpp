#include "held.h"

#include <algorithm>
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

// A quarter of the run's descriptors at most, so that a name never
// lacks one; past that, the least recently used is let go. Enough for
// any list that takes turns between the linked folders of one machine.
constexpr std::size_t descriptors_per_prefix = 4;
constexpr std::size_t held_min = 2, held_cap = 1024;

// The longest path the system's calls take.
constexpr std::size_t path_max = PATH_MAX - 1;

// Links under links: a few deep are held each in turn, any more are
// resolved as a link in the last component is.
constexpr int nested_max = 4;

bool has_directory_part(std::string_view path)
{
	return path.find('/') != std::string_view::npos;
}

void let_go(look_state &looks, held_list::iterator p)
{
	if (looks.context.memo.dir == p->fd)
		looks.context.memo = {};
	close(p->fd);
	looks.by_path.erase(p->path);
	looks.held.erase(p);
}

// Lets go of the prefix held for path, if there is one.
void let_go(look_state &looks, std::string_view path)
{
	if (auto found = looks.by_path.find(path); found != looks.by_path.end())
		let_go(looks, found->second);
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
		if (retry_interrupted([&] { return link_status_at(dir, part.c_str(), st); }) != 0)
			break;
		if (is_link(st))
			return past_slashes(s);
	}
	return past_slashes(last);
}

// Holds the leading part of name that ends in a link, under the prefix
// held at base (or from the start, base at the end of the list), in
// place of any held for the same part. The prefix, or the end of the
// list with errno. Holding it lets go of the least recently used,
// which base, just used, is not.
held_list::iterator hold_prefix(look_state &looks, held_list::iterator base, std::string_view name)
{
	const bool from_start = base == looks.held.end();
	const std::size_t from = from_start ? 0 : base->path.size();
	const int dir = from_start ? current_folder : base->fd;
	const std::size_t end = from + linked_part(dir, name.substr(from));
	const std::string part(name.substr(from, end - from));
	const int fd = retry_interrupted([&] {
		return open_folder_at(dir, part.c_str());
	});
	if (fd < 0)
		return looks.held.end();
	const std::string_view path = name.substr(0, end);
	let_go(looks, path);
	if (looks.held.size() >= looks.held_max)
		let_go(looks, std::prev(looks.held.end()));
	looks.held.push_front({fd, std::string(path)});
	looks.by_path.emplace(looks.held.front().path, looks.held.begin());
	return looks.held.begin();
}

// The held prefix that is the longest leading part of name, made the
// most recently used; or the end of the list. A held path ends in
// slashes, and one followed by more would leave a rest that names a
// path from the root.
held_list::iterator longest_held(look_state &looks, std::string_view name)
{
	if (looks.held.empty())
		return looks.held.end();
	for (std::size_t end = name.size(); end > 0; end--) {
		if (name[end - 1] != '/' || (end < name.size() && name[end] == '/'))
			continue;
		if (auto found = looks.by_path.find(name.substr(0, end)); found != looks.by_path.end()) {
			looks.held.splice(looks.held.begin(), looks.held, found->second);
			return found->second;
		}
	}
	return looks.held.end();
}

// The look at name under the held prefix p, on the rest of it; a link
// in the rest's directory part is held in turn.
outcome look_under(look_state &looks, held_list::iterator p, const listed_name &name)
{
	for (int depth = 1;; depth++) {
		const char *rest = name.c_str() + p->path.size();
		outcome l = look_at(p->fd, rest, looks.context, depth < nested_max && has_directory_part(rest));
		if (!l.hold)
			return l;
		if ((p = hold_prefix(looks, p, name.view())) == looks.held.end())
			return failed_look(errno, call::open);
	}
}

outcome look_carefully_once(look_state &looks, const listed_name &name)
{
	// The prefix under which the name was not found, as a leading part
	// of it: the look under it may hold another and let go of one.
	std::string_view missed;
	if (const auto under = longest_held(looks, name.view()); under != looks.held.end()) {
		const std::size_t length = under->path.size();
		outcome l = look_under(looks, under, name);
		if (!l.in_silence())
			return l;
		missed = name.view().substr(0, length);
	}
	outcome l = look_at(current_folder, name.c_str(), looks.context, has_directory_part(name.view()));
	// Found by name where a held prefix showed nothing: the prefix is out
	// of date.
	if (!missed.empty() && (l.hold || !l.in_silence()))
		let_go(looks, missed);
	if (!l.hold)
		return l;
	const auto p = hold_prefix(looks, looks.held.end(), name.view());
	return p == looks.held.end() ? failed_look(errno, call::open) : look_under(looks, p, name);
}

// Held prefixes must never cost a descriptor that a name needs: a run
// short of them lets them go and looks again, and, short of them still,
// looks at the name without holding any.
outcome look_carefully(look_state &looks, const listed_name &name)
{
	outcome l = look_carefully_once(looks, name);
	const auto short_of_descriptors = [&l] {
		return l.what == outcome::run_ends && (l.error == EMFILE || l.error == ENFILE);
	};
	if (short_of_descriptors() && !looks.held.empty()) {
		let_go_of_held(looks);
		l = look_carefully_once(looks, name);
	}
	// Nested links need more prefixes held than there are descriptors:
	// the name is looked at by name, its links resolved as one in its
	// last part is, which costs two descriptors at most.
	if (short_of_descriptors()) {
		let_go_of_held(looks);
		l = look_at(current_folder, name.c_str(), looks.context, false);
	}
	return l;
}

// A descriptor closed when it goes out of scope.
struct owned_fd {
	int fd = current_folder;
	owned_fd() = default;
	owned_fd(const owned_fd &) = delete;
	owned_fd &operator=(const owned_fd &) = delete;
	~owned_fd()
	{
		if (fd >= 0)
			close(fd);
	}
	void take(int new_fd)
	{
		if (fd >= 0)
			close(fd);
		fd = new_fd;
	}
};

// A name longer than the system's path limit, looked at piece by piece:
// the folders of its leading parts opened in turn, each part as long as
// the limit allows, following links as a held prefix does, and the rest
// looked at from there as any name is. A component longer than a name
// can be leaves no part to open: no such file can be there.
outcome look_at_long(look_state &looks, const listed_name &listed)
{
	const std::string_view name = listed.view();
	owned_fd dir;
	std::size_t from = 0;
	while (name.size() - from > path_max) {
		const std::size_t cut = name.rfind('/', from + path_max - 1);
		if (cut == std::string_view::npos || cut < from)
			return {outcome::dropped};
		const std::string part(name.substr(from, cut + 1 - from));
		const int fd = retry_interrupted([&] {
			return open_folder_at(dir.fd, part.c_str());
		});
		if (fd < 0)
			return failed_look(errno, call::status_check);
		dir.take(fd);
		from = name.find_first_not_of('/', cut);
		if (from == std::string_view::npos)
			return {outcome::dropped};	// a folder
	}
	outcome o = look_at(dir.fd, listed.c_str() + from, looks.context, false);
	looks.context.memo = {};	// the folder is let go of
	return o;
}

} // namespace

look_state::look_state(open_mode mode_)
    : context{mode_, {}},
      held_max(std::clamp(descriptor_limit() / descriptors_per_prefix, held_min, held_cap))
{
}

look_state::~look_state()
{
	let_go_of_held(*this);
}

void let_go_of_held(look_state &looks)
{
	for (const held_prefix &p : looks.held)
		close(p.fd);
	looks.by_path.clear();
	looks.held.clear();
	looks.context.memo = {};
}

outcome look_at_name(look_state &looks, const listed_name &name)
{
	if (name.size() > path_max && looks_from_folders)
		return look_at_long(looks, name);
	if (looks.context.mode == open_mode::careful)
		return look_carefully(looks, name);
	return look_at(current_folder, name.c_str(), looks.context, false);
}
