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

#include "binary_tests.h"
#include "platform.h"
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
#else
#define PROGRAM_NAME "plainsift"
constexpr const separator_set &name_separators = blanks;
constexpr char name_end = '\n';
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
bool read_header(const char *name, unsigned char *header, std::size_t &count)
{
	struct stat st;
	if (stat(name, &st) != 0 || !S_ISREG(st.st_mode))
		return false;
	int fd = open(name, header_open_flags);
	if (fd < 0)
		return false;
	ssize_t n = read(fd, header, header_size);
	close(fd);
	if (n < 0)
		return false;
	count = static_cast<std::size_t>(n);
	return true;
}

bool is_plain(std::string_view name)
{
	unsigned char header[header_size];
	std::size_t count;
	if (!read_header(name.data(), header, count))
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
	// Every argument is an extension to exclude.
	for (const std::string &arg : startup_arguments(argc, argv))
		add_user_ext(arg);
	index_user_exts();

	name_reader in(STDIN_FILENO, name_separators, input_block, name_max);
	// Room for every line that one block of input can yield, so there is
	// at most one write per read.
	line_writer out(STDOUT_FILENO, name_end, input_block + name_max + 1);
	for (;;) {
		if (std::optional<std::string_view> name = next_name(in)) {
			if (is_plain(*name) && !put_line(out, *name))
				fail("write error", out.error);
			continue;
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
