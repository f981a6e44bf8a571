// Where each name is looked at from: by the name itself, or, in the
// careful way, from a directory held open for a symbolic link on the
// names' way, so that names through a link cost what other names cost
// and a link swapped in cannot lead the open elsewhere.
#ifndef PLAINSIFT_HELD_H
#define PLAINSIFT_HELD_H

#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "look_at.h"
#include "names.h"
#include "platform.h"

// A folder that holds links to held folders, watched so that a held
// folder survives the wait for more names: while the folder's stamp is
// the same, none of its links has been re-pointed.
struct watched_folder {
	std::string path;	// a leading part of names, up to a "/", or empty
	folder_stamp stamp;
	bool stamped = false;	// stamp is of the folder as it stands
	std::size_t checked = 0;	// the block of input in which it was last stamped
	std::size_t trusted_from = 0;	// the block since which the stamp held
	std::size_t holders = 0;	// held prefixes whose link is in it
};

using watched_list = std::list<watched_folder>;

// A leading part of names that holds a symbolic link to a directory,
// opened once and held.
struct held_prefix {
	int fd;			// O_PATH descriptor of the directory it leads to
	std::string path;	// the names' leading part, up to a "/"
	watched_list::iterator link_folder;	// where its link is
	std::size_t verified;	// the block of input in which it was known to lead to fd
	std::size_t uses = 1;	// names looked at under it lately
	std::size_t window;	// the window of names in which it was last used
};

using held_list = std::list<held_prefix>;

// What is known of folders that names lie in or go through, the most
// recently used folder first, each folder's path kept in place for the
// map that keys it by a view, so that looking up a name's folder copies
// nothing; past its room, the least recently used folder is let go.
template <typename Known> struct recent_parts {
	struct known_part {
		std::string part;
		Known known{};
	};
	std::list<known_part> recent;
	std::unordered_map<std::string_view, typename std::list<known_part>::iterator> by_part;
};

using part_counts = recent_parts<std::size_t>;

// The way that the text of a link to a folder gives, as read in a block
// of input; empty where it gives none to take.
struct link_way {
	std::string way;
	std::size_t read_in = 0;
};

// The looks of one run: how it looks at paths, and the prefixes held,
// the most recently used first, as many as the run's descriptors can
// spare. A prefix lasts from one block of input to the next while the
// folder of its link has not changed since, or it still leads where it
// led. Its parts are kept in step by its own operations alone: the held
// list and its map by path, the watched folders, their map and the
// lengths of their paths, the counts of names.
class look_state {
public:
	explicit look_state(open_mode mode_);
	look_state(const look_state &) = delete;
	look_state &operator=(const look_state &) = delete;
	~look_state();

	// The look at the file of name, with up to header_size bytes of it.
	outcome look_at_name(const listed_name &name);

	// Starts a new block of input, before which a link may have been
	// re-pointed: each held prefix is checked again where it is next used.
	void new_block();

	// Lets go of every prefix held.
	void let_go_of_held();

private:
	// The steps of a look, each described where it is defined.
	void unwatch(watched_list::iterator w);
	void let_go(held_list::iterator p);
	void let_go(std::string_view path);
	void restamp(watched_folder &w);
	watched_list::iterator watch(std::string_view path);
	bool still_leads_there(held_prefix &p);
	held_list::iterator hold_part(held_list::iterator base, std::string_view name, std::size_t end,
	    std::size_t uses);
	held_list::iterator hold_prefix(held_list::iterator base, std::string_view name);
	held_list::iterator longest_held(std::string_view name);
	std::optional<std::size_t> watched_part(std::string_view name) const;
	bool may_hold_another(std::size_t uses) const;
	void count_name();
	outcome look_under(held_list::iterator p, const listed_name &name);
	std::optional<outcome> look_beside_held(const listed_name &name, std::size_t folder);
	link_way *trusted_way(std::string_view name, std::size_t folder, std::size_t link_end);
	outcome look_through_unheld(const listed_name &name, std::size_t link_end, link_way *way);
	outcome look_carefully_once(const listed_name &name);
	outcome look_carefully(const listed_name &name);
	outcome look_at_long(const listed_name &listed);
	std::size_t &unheld_uses(std::string_view name);

	look_context context;
	std::size_t held_max;
	held_list held;
	// Each held prefix by its path, which the list's node keeps in place.
	std::unordered_map<std::string_view, held_list::iterator> by_path;
	watched_list watched;
	std::unordered_map<std::string_view, watched_list::iterator> watched_by_path;
	std::size_t block = 1;
	// Names are counted in windows: a prefix that went a whole window
	// unused may be let go for another, and one used in it is let go
	// only for a folder used more often.
	std::size_t window = 1, names_in_window = 0;
	// How many watched folders have a path of each length, longest
	// first: a name is matched against those lengths alone.
	std::map<std::size_t, std::size_t, std::greater<>> watched_lengths;
	// Folders of names looked at through a link not held, by how often.
	part_counts unheld;
	// Parts beside held links found to be no link: their names are
	// looked at by name, which meets a link that took one's place.
	part_counts plain_parts;
	// Links beside held ones to folders not held, by their paths.
	recent_parts<link_way> unheld_ways;
	// The path of the name looked at by a way, kept for the next.
	std::string way_path;
};

// How long the run may wait for more names with folders held: past it,
// they are let go, and opened again through their links as names need.
constexpr int held_over_wait_ms = 100;


#endif
