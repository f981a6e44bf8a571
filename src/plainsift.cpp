// plainsift: read file names from standard input and write back, in
// order, those whose files are not recognised as binary; plainsift0 is
// the same program over names ended by NUL bytes.
#include <new>
#include <optional>
#include <string>

#include "look.h"
#include "names.h"
#include "platform.h"
#include "said.h"
#include "words.h"

namespace {

// Which of the two programs this build is: plainsift reads names ended
// by blanks and writes them one a line; built with NUL_SEPARATED it is
// plainsift0, which reads and writes names ended by NUL bytes, so that
// they may hold blanks.
#ifdef NUL_SEPARATED
constexpr char program_name[] = "plainsift0";
constexpr bool nul_separated = true;
#else
constexpr char program_name[] = "plainsift";
constexpr bool nul_separated = false;
#endif
constexpr char program_version[] = PLAINSIFT_VERSION;

constexpr const separator_set &name_separators = nul_separated ? nul_byte : blanks;
constexpr char name_end = nul_separated ? '\0' : '\n';

constexpr std::size_t input_block = 128 * 1024;
// Longer names are said and counted, not looked at. A name longer than
// the path limit is looked at piece by piece.
constexpr std::size_t name_max = 64 * 1024 - 1;

[[noreturn]] void out_of_memory()
{
	fail_out_of_memory(program_name);
}

// Every argument is an extension to exclude, and each "@file" stands for
// the words of the file, which must be there to be read. Someone who
// typed just the program's name, or gave it names as arguments, is told
// what it waits for.
void use_arguments(int argc, char **argv, ext_set &exts, const speaker &sp, const file_identity &in)
{
	const arguments args = take_arguments(argc, argv, exts, in);
	if (!args.complete)
		fail(sp, unread_response_file_line(args.unread, args.failure), 2);
	if (!args.option_like.empty())
		warn(sp, no_options(args.option_like, program_version, program_name));
	for (const word_note &note : args.notes)
		warn(sp, word_note_line(note));
	if (is_terminal(STDIN_FILENO)) {
		if (args.names_a_file)
			warn(sp, names_go_on_standard_input());
		warn(sp, terminal_hint(program_version, nul_separated));
	}
}

// One run over the names on standard input.
struct run {
	run(open_mode mode, const ext_set &exts_, speaker &sp_, const file_identity &in_);

	name_reader in;
	// Space for every line that one block of input can yield, so there is
	// at most one write per read.
	line_writer out{STDOUT_FILENO, name_end, input_block + name_max + 1};
	look_state looks;
	const ext_set &exts;
	speaker &sp;
	std::size_t accepted = 0, leased = 0;
	// Names whose files were there but could not be read: the first is
	// named as it comes, the rest counted when the run ends.
	std::size_t unread = 0;
	bool hinted = false;	// that the list is of another kind
	// A pipe, socket or terminal, whose next block may be long in coming.
	bool stream;
	cut_check cut;
};

// Ends the run with line, the count of the unread names first.
[[noreturn]] void end_run(const run &r, std::string_view line)
{
	fail(r.sp, line, 1, r.unread);
}

// Hands on the names passed so far.
void flush_output(run &r)
{
	if (!flush(r.out))
		end_run(r, because(write_error, r.out.error));
}

// A name that was not looked at, or whose file could not be read: the
// names before the first such name were looked at, and are handed on
// before it is named.
void say_unread(run &r, const std::string &line)
{
	if (r.unread++ == 0) {
		flush_output(r);
		warn(r.sp, line);
	}
}

// A name too long to look at; in a list of the other kind, which the
// hint has named, it is no name.
void too_long(run &r, std::string_view head, std::size_t length)
{
	if (!r.hinted)
		say_unread(r, long_name_line(head, length));
}

// A UTF-8 byte order mark starts the list as some Windows tools write
// it.
run::run(open_mode mode, const ext_set &exts_, speaker &sp_, const file_identity &in_)
    : in(STDIN_FILENO, name_separators, input_block, name_max,
          {true, [this](std::string_view head, std::size_t length) { too_long(*this, head, length); }}),
      looks(mode), exts(exts_), sp(sp_), stream(in_.stream)
{
}

// What becomes of name: the look at its file, then the tests of its
// first bytes and of its extension.
outcome judged(const listed_name &name, look_state &looks, const ext_set &exts)
{
	const outcome o = looks.look_at_name(name);
	if (o.what != outcome::passed)
		return o;
	if (header_is_binary(o.header.data(), o.count))
		return {outcome::dropped};
	std::optional<std::string_view> ext = extension_of(name.view());
	return {ext && extension_is_excluded(exts, *ext) ? outcome::dropped : outcome::passed};
}

void take(run &r, const listed_name &name)
{
	const outcome o = judged(name, r.looks, r.exts);
	switch (o.what) {
	case outcome::passed:
		if (!put_line(r.out, name.view()))
			end_run(r, because(write_error, r.out.error));
		r.accepted++;
		break;
	case outcome::dropped:
		break;
	case outcome::missing:
		if (!nul_separated && cut_at_a_blank(r.cut, r.in, name))
			warn(r.sp, names_may_hold_blanks());
		break;
	case outcome::leased:
		r.leased++;
		warn(r.sp, leased_line(name.view()));
		break;
	case outcome::unread:
		say_unread(r, unread_line(name.view(), o.error, o.refused));
		break;
	case outcome::run_ends:
		flush_output(r);
		end_run(r, unread_line(name.view(), o.error, refusal::none));
	}
}

// The names until standard input ends; the run's status.
int filter(run &r)
{
	for (;;) {
		while (std::optional<listed_name> name = r.in.next_name())
			take(r, *name);
		if (!r.hinted)
			if (std::optional<std::string> hint = input_hint(r.in.seen(), r.in.at_end(),
			    r.in.error() != 0, nul_separated, r.accepted)) {
				warn(r.sp, *hint);
				r.hinted = true;
			}
		if (r.in.at_end())
			break;
		// Hand on what is done before waiting for more input; the
		// folders held are checked again where next used. Past a short
		// wait they are let go: a link or a folder on its way may change
		// in ways no check of a folder's status sees, and a held folder
		// would keep its mount busy.
		flush_output(r);
		r.looks.new_block();
		if (r.stream && !input_within(STDIN_FILENO, held_over_wait_ms))
			r.looks.let_go_of_held();
		r.in.fill();
	}
	if (!close_output(r.out))
		end_run(r, because(write_error, r.out.error));
	if (r.in.error())
		end_run(r, because(read_error, r.in.error()));
	warn_count(r.sp, r.unread);
	// A list of the other kind of which nothing passed was not read as
	// names at all.
	const bool misread = r.hinted && r.accepted == 0;
	return r.unread == 0 && r.leased == 0 && !misread ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
	std::set_new_handler(out_of_memory);
	speaker sp{program_name};
	ext_set exts;
	const file_identity in = identity_of(STDIN_FILENO);
	use_arguments(argc, argv, exts, sp, in);
	open_mode mode;
	if (int error = choose_open_mode(mode))
		fail(sp, because(cannot_open_files, error));
	run r(mode, exts, sp, in);
	return filter(r);
}
