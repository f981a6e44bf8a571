// plainsift: read file names from standard input and write back, in
// order, those whose files are not recognised as binary. Built with
// NUL_SEPARATED it is plainsift0, which reads and writes names ended by
// NUL bytes, so that they may hold blanks.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "error_class.h"
#include "platform.h"
#include "recognise.h"
#include "regular_file.h"
#include "startup.h"
#include "streams.h"

#ifdef _WIN32
// The arguments come from the command line itself (see startup.cpp), so
// the runtime need not expand wildcards in argv.
extern "C" {
int _dowildcard = 0;
}
#endif

namespace {

#ifdef NUL_SEPARATED
#define PROGRAM_NAME "plainsift0"
constexpr const separator_set &name_separators = nul_byte;
constexpr char name_end = '\0';
#define TERMINAL_HINT "reading file names from the terminal: type them on one line, each ended by a NUL byte (Ctrl-@), then "
#define TERMINAL_END end_of_unended_line_keys
#define OTHER_KIND_HINT "no NUL byte in the input; for names one a line use plainsift"
#else
#define PROGRAM_NAME "plainsift"
constexpr const separator_set &name_separators = blanks;
constexpr char name_end = '\n';
#define TERMINAL_HINT "reading file names from the terminal, one or more a line; end with "
#define TERMINAL_END end_of_input_keys
#define OTHER_KIND_HINT "input holds NUL bytes; for NUL-separated names use plainsift0"
#endif

constexpr std::size_t input_block = 128 * 1024;
// Longer names cannot be opened, so they are dropped unread.
constexpr std::size_t name_max = PATH_MAX - 1;

[[noreturn]] void fail(const char *what, int errnum)
{
	std::fprintf(stderr, PROGRAM_NAME ": %s: %s\n", what, std::strerror(errnum));
	std::exit(1);
}

// Names whose files were there but could not be read: the first is
// named as it comes, the rest are counted when the run ends.
void say_unread(std::size_t unread)
{
	if (unread > 1)
		std::fprintf(stderr, PROGRAM_NAME ": %zu more name%s could not be read\n",
		    unread - 1, unread == 2 ? "" : "s");
}

[[noreturn]] void out_of_memory()
{
	static const char msg[] = PROGRAM_NAME ": out of memory\n";
	ssize_t ignored = write(STDERR_FILENO, msg, sizeof msg - 1);
	(void)ignored;
	std::_Exit(1);
}

// A name as it can stand in a message of one line: plainsift0's names
// may hold line feeds, and any name may hold terminal controls, each
// shown as "?".
std::string printable(std::string_view name)
{
	std::string s(name);
	for (char &c : s)
		if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
			c = '?';
	return s;
}

// Every argument is an extension to exclude, and each "@file" stands for
// the words of the file, which must be there to be read.
void take_arguments(int argc, char **argv)
{
	std::vector<std::string> args, notes;
	unread_file unread;
	if (!startup_arguments(argc, argv, args, notes, unread)) {
		std::string hint;
		// The shell expands ~ only at the start of a word.
		if (unread.arg.compare(0, 3, "@~/") == 0)
			hint = " (the shell leaves ~ after @ as it is: write @$HOME/" +
			    printable(unread.arg.substr(3)) + ")";
		else if (unread.arg.compare(0, 2, "@~") == 0)
			hint = " (the shell leaves ~ after @ as it is: write the path in full)";
		std::fprintf(stderr, PROGRAM_NAME ": %s: %s%s\n", printable(unread.arg).c_str(),
		    std::strerror(unread.error), hint.c_str());
		std::exit(2);
	}
	for (const std::string &note : notes)
		std::fprintf(stderr, PROGRAM_NAME ": %s\n", printable(note).c_str());
	for (const std::string &arg : args)
		add_user_ext(arg);
	index_user_exts();
}

// Input after which a stream of lines with no NUL byte is plainly a list
// of the other kind, though it has not ended.
constexpr std::size_t enough_to_tell = 4096;

// A hint for a list that yields nothing as it stands, or nullptr.
const char *hint_for(const name_reader &in, std::size_t accepted)
{
	if (in.utf16)
		return "input looks like UTF-16 text; convert it first, e.g. iconv -f UTF-16 -t UTF-8";
#ifdef NUL_SEPARATED
	// One name with no NUL byte after it is a list of the right kind, and
	// so is a list whose names pass.
	const bool other = !in.nul_seen && in.newline_seen && accepted == 0 &&
	    (in.at_end ? !in.error : in.total >= enough_to_tell);
#else
	(void)accepted;
	const bool other = in.nul_seen;
#endif
	return other ? OTHER_KIND_HINT : nullptr;
}

enum class verdict { accepted, dropped, failed };

verdict judge(std::string_view name, header_reader &reader)
{
	unsigned char header[header_size];
	std::size_t count = header_size;
	switch (read_header(reader, name, header, count)) {
	case look::read:
		break;
	case look::dropped:
		return verdict::dropped;
	case look::leased:
		std::fprintf(stderr, PROGRAM_NAME ": %s: the file is leased, and cannot be "
		    "waited for here; dropped\n", printable(name).c_str());
		return verdict::dropped;
	case look::failed:
		return verdict::failed;
	}
	if (header_is_binary(header, count))
		return verdict::dropped;
	std::optional<std::string_view> ext = extension_of(name);
	return ext && extension_is_excluded(*ext) ? verdict::dropped : verdict::accepted;
}

} // namespace

int main(int argc, char **argv)
{
	std::set_new_handler(out_of_memory);
	take_arguments(argc, argv);
	// Someone who typed just the program's name is told what it waits for.
	if (is_terminal(STDIN_FILENO))
		std::fprintf(stderr, PROGRAM_NAME ": " TERMINAL_HINT "%s (see " PROGRAM_NAME "(1))\n",
		    TERMINAL_END);

	open_mode mode;
	if (int error = choose_open_mode(mode))
		fail("cannot open files", error);
	header_reader reader(mode);
	name_reader in(STDIN_FILENO, name_separators, input_block, name_max);
	// Room for every line that one block of input can yield, so there is
	// at most one write per read.
	line_writer out(STDOUT_FILENO, name_end, input_block + name_max + 1);
	std::size_t accepted = 0, unread = 0;
	bool hinted = false;
	const auto stop = [&](const char *what, int errnum) {
		say_unread(unread);
		fail(what, errnum);
	};
	for (;;) {
		if (std::optional<std::string_view> name = next_name(in)) {
			switch (judge(*name, reader)) {
			case verdict::accepted:
				if (!put_line(out, *name))
					stop("write error", out.error);
				accepted++;
				break;
			case verdict::dropped:
				break;
			case verdict::failed: {
				const int error = errno;
				const bool ends = class_of(error) == error_class::run_ends;
				if (!ends && unread++ > 0)
					break;
				// The names before it were looked at, and are handed on
				// before it is named.
				if (!flush(out))
					stop("write error", out.error);
				if (ends)
					stop(printable(*name).c_str(), error);
				std::fprintf(stderr, PROGRAM_NAME ": %s: %s\n", printable(*name).c_str(),
				    std::strerror(error));
				break;
			}
			}
			continue;
		}
		if (!hinted)
			if (const char *hint = hint_for(in, accepted)) {
				std::fprintf(stderr, PROGRAM_NAME ": %s\n", hint);
				hinted = true;
			}
		if (in.at_end)
			break;
		// Hand on what is done before waiting for more input, and look
		// at the names that come then afresh.
		if (!flush(out))
			stop("write error", out.error);
		forget_directory(reader);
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
	say_unread(unread);
	return unread == 0 ? 0 : 1;
}
