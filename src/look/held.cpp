#include "held.h"

#include <algorithm>
#include <cerrno>
#include <optional>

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
//
// A held prefix outlasts the block of input: where it is first used in
// a new one, the folder that holds its link is stamped (once a block for
// all the links in it), and a prefix whose link folder changed since it
// was last known good is checked on its own, by where its path leads.
//
// When there are more linked folders than descriptors to hold them, a
// folder not held is looked at through its links without holding it,
// and is held in place of another only when that went unused for a
// window of names, or is used less often: names taking turns between
// more folders than can be held keep those held, rather than each
// letting go of the one the next name needs.

namespace {

// Descriptors kept free beyond those the run was given: a name needs two
// at most, its folder's and its file's, and nested links one each more.
constexpr std::size_t descriptors_spare = 6;
constexpr std::size_t held_min = 2, held_cap = 16384;

// Folders found to hold no link, and the ways of links not held,
// remembered whatever the descriptors: a few hundred bytes each, bounded
// by memory rather than by the folders that can be held, so that names
// taking turns between more folders than that do not check or read each
// folder again.
constexpr std::size_t parts_max = 8192;

// A window of names is this many for each prefix that may be held.
constexpr std::size_t window_per_held = 16;

// Links under links: a few deep are held each in turn, any more are
// resolved as a link in the last component is.
constexpr int nested_max = 4;

bool has_folder_part(std::string_view path)
{
	return path.find('/') != std::string_view::npos;
}

std::string_view folder_part(std::string_view path)
{
	return path.substr(0, path.rfind('/') + 1);
}

// As many prefixes as the descriptors allow, past those the run was
// given and a few that a name needs; the limit is raised for them as far
// as it may be.
std::size_t held_share(open_mode mode)
{
	if (mode != open_mode::careful)
		return held_min;
	const std::size_t given = static_cast<std::size_t>(lowest_free_descriptor());
	const std::size_t limit = raise_descriptor_limit(held_cap + given + descriptors_spare);
	return limit > given + descriptors_spare + held_min ?
	    std::min(limit - given - descriptors_spare, held_cap) : held_min;
}

// What is known of part, now the most recently used, or null.
template <typename Known> Known *known_of(recent_parts<Known> &c, std::string_view part)
{
	const auto found = c.by_part.find(part);
	if (found == c.by_part.end())
		return nullptr;
	c.recent.splice(c.recent.begin(), c.recent, found->second);
	return &found->second->known;
}

// What is known of part, nothing yet if it is new; past max parts, the
// least recently used is let go for it.
template <typename Known> Known &known(recent_parts<Known> &c, std::string_view part, std::size_t max)
{
	if (Known *k = known_of(c, part))
		return *k;
	if (c.by_part.size() >= max && !c.recent.empty()) {
		c.by_part.erase(c.recent.back().part);
		c.recent.pop_back();
	}
	c.recent.push_front({std::string(part), Known{}});
	c.by_part.emplace(c.recent.front().part, c.recent.begin());
	return c.recent.front().known;
}

template <typename Known> void forget_part(recent_parts<Known> &c, std::string_view part)
{
	if (const auto found = c.by_part.find(part); found != c.by_part.end()) {
		const auto at = found->second;
		c.by_part.erase(found);
		c.recent.erase(at);
	}
}

template <typename Known> void forget(recent_parts<Known> &c)
{
	c.by_part.clear();
	c.recent.clear();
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

// The way that the text of the link at path, relative to the current
// folder, gives in its place; empty where there is no such link, or its
// text may not lead where the link does.
std::string way_of_link(std::string_view path)
{
	const std::string link(path);
	const std::string folder(folder_part(path));
	struct stat st;
	if (retry_interrupted([&] { return link_status_at(current_folder, link.c_str(), st); }) != 0 ||
	    !is_link(st) || may_hold_magic_links(folder.empty() ? "." : folder.c_str()))
		return {};
	std::optional<std::string> target = link_target_at(current_folder, link.c_str());
	if (!target || target->empty())
		return {};
	return (*target)[0] == '/' ? *target : folder + *target;
}

// The folder part of name's leading part that ends at end: where its
// last component, the link, starts.
std::string_view link_folder_of(std::string_view name, std::size_t end)
{
	std::size_t link_end = end;
	while (link_end > 1 && name[link_end - 1] == '/')
		link_end--;
	return name.substr(0, name.rfind('/', link_end - 1) + 1);
}

} // namespace

void look_state::unwatch(watched_list::iterator w)
{
	if (--watched_lengths[w->path.size()] == 0)
		watched_lengths.erase(w->path.size());
	watched_by_path.erase(w->path);
	watched.erase(w);
}

void look_state::let_go(held_list::iterator p)
{
	context.forget_folder(p->fd);
	close(p->fd);
	if (--p->link_folder->holders == 0)
		unwatch(p->link_folder);
	by_path.erase(p->path);
	held.erase(p);
}

// Lets go of the prefix held for path, if there is one.
void look_state::let_go(std::string_view path)
{
	if (auto found = by_path.find(path); found != by_path.end())
		let_go(found->second);
}

// Stamps the folder again: a stamp that changed, or that was taken too
// soon after a change to tell the next, trusts none of the prefixes whose
// link is in it until each is checked on its own.
void look_state::restamp(watched_folder &w)
{
	folder_stamp now;
	const bool stamped = folder_stamp_at(current_folder, w.path.empty() ? "." : w.path.c_str(), now);
	if (!stamped || !w.stamped || w.stamp.recent || now.recent || !same_stamp(now, w.stamp))
		w.trusted_from = block;
	w.stamp = now;
	w.stamped = stamped;
	w.checked = block;
}

// The watched folder at path, stamped in this block.
watched_list::iterator look_state::watch(std::string_view path)
{
	auto found = watched_by_path.find(path);
	if (found == watched_by_path.end()) {
		watched.emplace_front();
		watched.front().path = path;
		found = watched_by_path.emplace(watched.front().path, watched.begin()).first;
		watched_lengths[path.size()]++;
	}
	if (found->second->checked != block)
		restamp(*found->second);
	return found->second;
}

// Whether the held prefix still leads to its folder, known once a block.
bool look_state::still_leads_there(held_prefix &p)
{
	if (p.verified == block)
		return true;
	watched_folder &w = *p.link_folder;
	if (w.checked != block)
		restamp(w);
	if (p.verified < w.trusted_from && !leads_to(current_folder, p.path.c_str(), p.fd))
		return false;
	p.verified = block;
	return true;
}

// Holds name's leading part up to end, under the prefix held at base (or
// from the start, base at the end of the list), in place of any held
// for the same part. The prefix, or the end of the list with errno.
// Holding it lets go of the least recently used, which base, just used,
// is not.
held_list::iterator look_state::hold_part(held_list::iterator base, std::string_view name, std::size_t end,
    std::size_t uses)
{
	const bool from_start = base == held.end();
	const std::size_t from = from_start ? 0 : base->path.size();
	const int dir = from_start ? current_folder : base->fd;
	const std::string_view path = name.substr(0, end);
	let_go(path);
	if (held.size() >= held_max)
		let_go(std::prev(held.end()));
	// Stamped before the open, so that a change after it shows.
	const auto folder = watch(link_folder_of(name, end));
	const std::string part(name.substr(from, end - from));
	const int fd = retry_interrupted([&] {
		return open_folder_at(dir, part.c_str());
	});
	if (fd < 0) {
		const int error = errno;
		if (folder->holders == 0)
			unwatch(folder);
		errno = error;
		return held.end();
	}
	folder->holders++;
	held.push_front({fd, std::string(path), folder, block, uses, window});
	by_path.emplace(held.front().path, held.begin());
	return held.begin();
}

// Holds the leading part of name that ends in a link, under base.
held_list::iterator look_state::hold_prefix(held_list::iterator base, std::string_view name)
{
	const std::size_t from = base == held.end() ? 0 : base->path.size();
	const int dir = base == held.end() ? current_folder : base->fd;
	return hold_part(base, name, from + linked_part(dir, name.substr(from)), 1);
}

// The held prefix that is the longest leading part of name, made the
// most recently used; or the end of the list. A held path ends in
// slashes, and one followed by more would leave a rest that names a
// path from the root. One that no longer leads to its folder is let go.
held_list::iterator look_state::longest_held(std::string_view name)
{
	for (std::size_t end = name.size(); end > 0 && !held.empty(); end--) {
		if (name[end - 1] != '/' || (end < name.size() && name[end] == '/'))
			continue;
		auto found = by_path.find(name.substr(0, end));
		if (found == by_path.end())
			continue;
		const held_list::iterator p = found->second;
		if (!still_leads_there(*p)) {
			let_go(p);
			continue;
		}
		held.splice(held.begin(), held, p);
		p->uses++;
		p->window = window;
		return p;
	}
	return held.end();
}

// The longest watched folder that is a leading part of name, as the
// length of that part (0 for the current folder), if there is one.
std::optional<std::size_t> look_state::watched_part(std::string_view name) const
{
	const bool absolute = !name.empty() && name[0] == '/';
	for (const auto &[length, _] : watched_lengths) {
		if (length >= name.size() || (length == 0 && absolute) || (length > 0 && name[length - 1] != '/'))
			continue;
		if (watched_by_path.count(name.substr(0, length)))
			return length;
	}
	return std::nullopt;
}

// Whether another folder may be held, whose names were looked at uses
// times unheld: while there is room, or in place of the least recently
// used if that went a whole window unused or is used less often.
bool look_state::may_hold_another(std::size_t uses) const
{
	if (held.size() < held_max)
		return true;
	const held_prefix &last = held.back();
	return last.window + 1 < window || uses > last.uses;
}

// Counts a name looked at under a link not held, by its folder.
std::size_t &look_state::unheld_uses(std::string_view name)
{
	return known(unheld, folder_part(name), 4 * held_max);
}

// Ends a window of names: what was used in it counts half in the next.
void look_state::count_name()
{
	if (++names_in_window < window_per_held * held_max)
		return;
	for (held_prefix &p : held)
		p.uses /= 2;
	forget(unheld);
	names_in_window = 0;
	window++;
}

// The look at name under the held prefix p, on the rest of it; a link
// in the rest's directory part is held in turn.
outcome look_state::look_under(held_list::iterator p, const listed_name &name)
{
	for (int depth = 1;; depth++) {
		const char *rest = name.c_str() + p->path.size();
		outcome l = look_at(p->fd, rest, context, depth < nested_max && has_folder_part(rest));
		if (!l.hold)
			return l;
		if ((p = hold_prefix(p, name.view())) == held.end())
			return failed_look(errno, call::open);
	}
}

// A name in a folder that holds links to held folders, through one of
// them not held yet: held now if it may be, else looked at through the
// link. Nothing when the part after the folder is no link.
std::optional<outcome> look_state::look_beside_held(const listed_name &name, std::size_t folder)
{
	const std::string_view view = name.view();
	const std::size_t slash = view.find('/', folder);
	if (slash == std::string_view::npos)
		return std::nullopt;
	if (std::size_t *uses = known_of(unheld, folder_part(view));
	    uses && !may_hold_another(*uses + 1)) {
		++*uses;
		return look_through_unheld(name, slash, trusted_way(view, folder, slash));
	}
	const std::string_view part = view.substr(0, slash);
	if (known_of(plain_parts, part))
		return std::nullopt;
	// A link whose way is known needs no status check to say so.
	link_way *way = trusted_way(view, folder, slash);
	if (!way) {
		struct stat st;
		const std::string path(part);
		if (retry_interrupted([&] { return link_status_at(current_folder, path.c_str(), st); }) != 0 ||
		    !is_link(st)) {
			known(plain_parts, part, parts_max);
			return std::nullopt;
		}
	}
	std::size_t &uses = unheld_uses(view);
	if (!may_hold_another(++uses))
		return look_through_unheld(name, slash, way);
	std::size_t end = slash;
	while (end < view.size() && view[end] == '/')
		end++;
	const auto p = hold_part(held.end(), view, end, uses);
	return p == held.end() ? failed_look(errno, call::open) : look_under(p, name);
}

// The way of the link that is name's leading part up to link_end, in
// the watched folder of the part up to folder, if it was read since the
// folder was last seen to change; else null.
link_way *look_state::trusted_way(std::string_view name, std::size_t folder, std::size_t link_end)
{
	link_way *way = known_of(unheld_ways, name.substr(0, link_end));
	return way && way->read_in >= watch(name.substr(0, folder))->trusted_from ? way : nullptr;
}

// A name whose leading part up to link_end is a link to a folder not
// held: looked at by the way its link's text gives in its place,
// refusing any link there, so that it costs what a name without a link
// costs; the text is read again where way, the one read before, is null
// (the link's folder may have changed). Through the link itself where
// the text gives no way, or a way through another link.
outcome look_state::look_through_unheld(const listed_name &name, std::size_t link_end, link_way *way)
{
	const std::string_view view = name.view();
	const std::string_view link = view.substr(0, link_end);
	if (!way) {
		way = &known(unheld_ways, link, parts_max);
		*way = {way_of_link(link), block};
	}
	if (way->way.empty() || way->way.size() + view.size() - link_end > path_max)
		return look_resolved(current_folder, name.c_str(), context);
	way_path.assign(way->way).append(view.substr(link_end));
	outcome l = look_at(current_folder, way_path.c_str(), context, true);
	if (!l.hold && !l.in_silence())
		return l;
	if (l.hold)
		way->way.clear();
	// Not found by the way: looked at through the link, and if found so,
	// the way is out of date.
	outcome through_link = look_resolved(current_folder, name.c_str(), context);
	if (!l.hold && !through_link.in_silence())
		forget_part(unheld_ways, link);
	return through_link;
}

outcome look_state::look_carefully_once(const listed_name &name)
{
	// The prefix under which the name was not found, as a leading part
	// of it: the look under it may hold another and let go of one.
	std::string_view missed;
	if (const auto under = longest_held(name.view()); under != held.end()) {
		const std::size_t length = under->path.size();
		outcome l = look_under(under, name);
		if (!l.in_silence())
			return l;
		missed = name.view().substr(0, length);
	} else if (!watched.empty()) {
		if (const std::optional<std::size_t> folder = watched_part(name.view()))
			if (std::optional<outcome> l = look_beside_held(name, *folder))
				return *l;
	}
	outcome l = look_at(current_folder, name.c_str(), context, has_folder_part(name.view()));
	// Found by name where a held prefix showed nothing: the prefix is out
	// of date.
	if (!missed.empty() && (l.hold || !l.in_silence()))
		let_go(missed);
	if (!l.hold)
		return l;
	std::size_t &uses = unheld_uses(name.view());
	if (!may_hold_another(++uses))
		return look_resolved(current_folder, name.c_str(), context);
	const auto p = hold_prefix(held.end(), name.view());
	return p == held.end() ? failed_look(errno, call::open) : look_under(p, name);
}

// Held prefixes must never cost a descriptor that a name needs: a run
// short of them lets them go and looks again, and, short of them still,
// looks at the name without holding any.
outcome look_state::look_carefully(const listed_name &name)
{
	count_name();
	outcome l = look_carefully_once(name);
	const auto short_of_descriptors = [&l] {
		return l.what == outcome::run_ends && (l.error == EMFILE || l.error == ENFILE);
	};
	if (short_of_descriptors() && !held.empty()) {
		let_go_of_held();
		l = look_carefully_once(name);
	}
	// Nested links need more prefixes held than there are descriptors:
	// the name is looked at by name, its links resolved as one in its
	// last part is, which costs two descriptors at most.
	if (short_of_descriptors()) {
		let_go_of_held();
		l = look_at(current_folder, name.c_str(), context, false);
	}
	return l;
}

// A name longer than the system's path limit, looked at piece by piece:
// the folders of its leading parts opened in turn, each part as long as
// the limit allows, following links as a held prefix does, and the rest
// looked at from there as any name is. A component longer than a name
// can be leaves no part to open: no such file can be there.
outcome look_state::look_at_long(const listed_name &listed)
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
			return open_folder_at(dir.get(), part.c_str());
		});
		if (fd < 0)
			return failed_look(errno, call::status_check);
		dir.reset(fd);
		from = name.find_first_not_of('/', cut);
		if (from == std::string_view::npos)
			return {outcome::dropped};	// a folder
	}
	outcome o = look_at(dir.get(), listed.c_str() + from, context, false);
	context.forget();	// the folder is let go of
	return o;
}

look_state::look_state(open_mode mode_) : context{mode_, {}}, held_max(held_share(mode_))
{
}

look_state::~look_state()
{
	let_go_of_held();
}

void look_state::new_block()
{
	block++;
	context.forget();
}

void look_state::let_go_of_held()
{
	for (const held_prefix &p : held)
		close(p.fd);
	by_path.clear();
	held.clear();
	watched_by_path.clear();
	watched.clear();
	watched_lengths.clear();
	forget(unheld);
	forget(plain_parts);
	forget(unheld_ways);
	context.forget();
}

outcome look_state::look_at_name(const listed_name &name)
{
	if (name.size() > path_max && looks_from_folders)
		return look_at_long(name);
	if (context.mode == open_mode::careful)
		return look_carefully(name);
	return look_at(current_folder, name.c_str(), context, false);
}
