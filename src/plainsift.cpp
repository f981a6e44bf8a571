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

#include <sys/stat.h>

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
#define TERMINAL_HINT "reading file names from the terminal, each ended by a NUL byte (Ctrl-@)"
#define OTHER_KIND_HINT "no NUL byte in the input; for names one a line use plainsift"
#else
#define PROGRAM_NAME "plainsift"
constexpr const separator_set &name_separators = blanks;
constexpr char name_end = '\n';
#define TERMINAL_HINT "reading file names from the terminal, one or more a line"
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

[[noreturn]] void out_of_memory()
{
	static const char msg[] = PROGRAM_NAME ": out of memory\n";
	ssize_t ignored = write(STDERR_FILENO, msg, sizeof msg - 1);
	(void)ignored;
	std::_Exit(1);
}

// Reads the first bytes of a regular file. Anything else is never
// opened: opening a FIFO can block or wake its writer, opening a device
// can have side effects. A file whose read fails is not known to be
// readable, so it is not handed on either.
bool read_header(const char *name, open_mode mode, unsigned char *header, std::size_t &count)
{
	struct stat st;
	if (stat(name, &st) != 0 || !S_ISREG(st.st_mode))
		return false;
	int fd = open_regular(name, mode);
	if (fd < 0)
		return false;
	ssize_t n = read(fd, header, header_size);
	close(fd);
	if (n < 0)
		return false;
	count = static_cast<std::size_t>(n);
	return true;
}

// Every argument is an extension to exclude, and each "@file" stands for
// the words of the file, which must be there to be read.
void take_arguments(int argc, char **argv)
{
	std::vector<std::string> args;
	unread_file unread;
	if (!startup_arguments(argc, argv, args, unread)) {
		std::fprintf(stderr, PROGRAM_NAME ": %s: %s\n", unread.arg.c_str(),
		    std::strerror(unread.error));
		std::exit(2);
	}
	for (const std::string &arg : args)
		add_user_ext(arg);
	index_user_exts();
}

// A list of the other kind yields nothing, without a word unless this
// says why.
bool is_other_kind(const name_reader &in)
{
#ifdef NUL_SEPARATED
	// One name with no NUL byte after it is a list of the right kind.
	return in.at_end && !in.error && !in.nul_seen && in.newline_seen;
#else
	return in.nul_seen;
#endif
}

bool is_plain(std::string_view name, open_mode mode)
{
	unsigned char header[header_size];
	std::size_t count;
	if (!read_header(name.data(), mode, header, count))
		return false;
	if (header_is_binary(header, count))
		return false;
	std::optional<std::string_view> ext = extension_of(name);
	return !(ext && extension_is_excluded(*ext));
}

} // namespace

int main(int argc, char **argv)
{
	std::set_new_handler(out_of_memory);
	take_arguments(argc, argv);
	// Someone who typed just the program's name is told what it waits for.
	if (is_terminal(STDIN_FILENO))
		std::fprintf(stderr, PROGRAM_NAME ": " TERMINAL_HINT "; end with %s (see "
		    PROGRAM_NAME "(1))\n", end_of_input_keys);

	const open_mode mode = choose_open_mode();
	name_reader in(STDIN_FILENO, name_separators, input_block, name_max);
	// Room for every line that one block of input can yield, so there is
	// at most one write per read.
	line_writer out(STDOUT_FILENO, name_end, input_block + name_max + 1);
	bool hinted = false;
	for (;;) {
		if (std::optional<std::string_view> name = next_name(in)) {
			if (is_plain(*name, mode) && !put_line(out, *name))
				fail("write error", out.error);
			continue;
		}
		if (!hinted && is_other_kind(in)) {
			std::fputs(PROGRAM_NAME ": " OTHER_KIND_HINT "\n", stderr);
			hinted = true;
		}
		if (in.at_end)
			break;
		// Hand on what is done before waiting for more input.
		if (!flush(out))
			fail("write error", out.error);
		fill(in);
	}
	if (!flush(out))
		fail("write error", out.error);
	// A file system may report a failed write only now. A descriptor
	// that was closed from the start is no error when nothing was written.
	if (close(STDOUT_FILENO) != 0 && errno != EBADF)
		fail("write error", errno);
	if (in.error)
		fail("read error", in.error);
	return 0;
}
