// plainsift: read file names from standard input and write back, in
// order, those whose files are not recognised as binary. Built with
// NUL_SEPARATED it is plainsift0, which reads and writes names ended by
// NUL bytes, so that they may hold blanks.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include "advice.h"
#include "arguments.h"
#include "cut_names.h"
#include "error_class.h"
#include "held.h"
#include "messages.h"
#include "platform.h"
#include "recognise.h"
#include "streams.h"

namespace {

#ifdef NUL_SEPARATED
#define PROGRAM_NAME "plainsift0"
constexpr bool nul_separated = true;
#else
#define PROGRAM_NAME "plainsift"
constexpr bool nul_separated = false;
#endif
constexpr const separator_set &name_separators = nul_separated ? nul_byte : blanks;
constexpr char name_end = nul_separated ? '\0' : '\n';

constexpr std::size_t input_block = 128 * 1024;
// Longer names cannot be opened, so they are dropped unread.
constexpr std::size_t name_max = PATH_MAX - 1;

void say(const std::string &text)
{
	say_line(PROGRAM_NAME ": " + text);
}

// Something that ends the run, with what it is about and why.
[[noreturn]] void fail(const std::string &what, int errnum)
{
	say(what + ": " + describe_error(errnum));
	std::exit(1);
}

[[noreturn]] void out_of_memory()
{
	static const char msg[] = PROGRAM_NAME ": out of memory\n";
	ssize_t ignored = write(STDERR_FILENO, msg, sizeof msg - 1);
	(void)ignored;
	std::_Exit(1);
}

// Every argument is an extension to exclude, and each "@file" stands for
// the words of the file, which must be there to be read. True when an
// argument names a file.
bool use_arguments(int argc, char **argv, ext_set &exts)
{
	const arguments args = take_arguments(argc, argv, exts, identity_of(STDIN_FILENO));
	if (!args.complete) {
		say(unread_response_file_line(args.unread, args.failure));
		std::exit(2);
	}
	if (args.looks_like_option)
		say(no_options(PLAINSIFT_VERSION, PROGRAM_NAME));
	for (const std::string &note : args.notes)
		say(note);
	return args.names_a_file;
}

struct verdict {
	enum { accepted, dropped, leased, failed } outcome;
	int error = 0;	// why the look failed
	error_class kind = error_class::unread;
	bool refused = false;	// by something other than the file's permissions
};

verdict judge(std::string_view name, look_state &looks, const ext_set &exts)
{
	unsigned char header[header_size];
	const look l = look_at_name(looks, name, header);
	switch (l.outcome) {
	case look::read:
		break;
	case look::dropped:
		return {verdict::dropped, l.error};
	case look::leased:
		return {verdict::leased};
	case look::failed:
		return {verdict::failed, l.error, l.kind, l.refused};
	}
	if (header_is_binary(header, l.count))
		return {verdict::dropped};
	std::optional<std::string_view> ext = extension_of(name);
	return {ext && extension_is_excluded(exts, *ext) ? verdict::dropped : verdict::accepted};
}

} // namespace

int main(int argc, char **argv)
{
	std::set_new_handler(out_of_memory);
	ext_set exts;
	const bool names_a_file = use_arguments(argc, argv, exts);
	// Someone who typed just the program's name, or gave it names as
	// arguments, is told what it waits for.
	if (is_terminal(STDIN_FILENO)) {
		if (names_a_file)
			say(names_go_on_standard_input());
		say(terminal_hint(PLAINSIFT_VERSION, nul_separated));
	}

	open_mode mode;
	if (int error = choose_open_mode(mode))
		fail("cannot open files", error);
	look_state looks(mode);
	name_reader in(STDIN_FILENO, name_separators, input_block, name_max);
	// Room for every line that one block of input can yield, so there is
	// at most one write per read.
	line_writer out(STDOUT_FILENO, name_end, input_block + name_max + 1);
	std::size_t accepted = 0, unread = 0, leased = 0;
	bool hinted = false;
	cut_check cut;
	// Names whose files were there but could not be read: the first is
	// named as it comes, the rest are counted when the run ends, however
	// it ends.
	const auto count_unread = [&] {
		if (unread > 1)
			say(std::to_string(unread - 1) + " more name" + (unread == 2 ? "" : "s") +
			    " could not be read");
	};
	const auto stop = [&](const std::string &what, int errnum) {
		count_unread();
		fail(what, errnum);
	};
	for (;;) {
		if (std::optional<std::string_view> name = next_name(in)) {
			const verdict v = judge(*name, looks, exts);
			if (v.outcome == verdict::accepted) {
				if (!put_line(out, *name))
					stop("write error", out.error);
				accepted++;
			} else if (v.outcome == verdict::dropped) {
				if (v.error == ENOENT && !nul_separated && cut_at_a_blank(cut, in, *name))
					say(names_may_hold_blanks());
			} else if (v.outcome == verdict::leased) {
				leased++;
				say(shown(*name) + ": the file is leased, and cannot be waited for here; dropped");
			} else if (v.outcome == verdict::failed) {
				const bool ends = v.kind == error_class::run_ends;
				if (ends || unread++ == 0) {
					// The names before it were looked at, and are handed
					// on before it is named.
					if (!flush(out))
						stop("write error", out.error);
					if (ends)
						stop(shown(*name), v.error);
					say(shown(*name) + ": " + describe_error(v.error) +
					    (v.refused ? " (the file's permissions allow reading it: a sandbox or "
							 "security policy refused it)" : ""));
				}
			}
			continue;
		}
		if (!hinted)
			if (std::optional<std::string> hint =
			    input_hint(in.seen, in.at_end, in.error != 0, nul_separated, accepted)) {
				say(*hint);
				hinted = true;
			}
		if (in.at_end)
			break;
		// Hand on what is done before waiting for more input, and look
		// at the names that come then afresh.
		if (!flush(out))
			stop("write error", out.error);
		let_go_of_held(looks);
		fill(in);
	}
	if (!flush(out))
		stop("write error", out.error);
	// A file system may report a failed write only now. A descriptor
	// that was closed from the start is no error when nothing was written.
	if (close(STDOUT_FILENO) != 0 && errno != EBADF)
		stop("write error", errno);
	if (in.error)
		stop("read error", in.error);
	count_unread();
	return unread == 0 && leased == 0 ? 0 : 1;
}
