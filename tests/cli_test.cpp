// Runs the built program on real files and compares its exact output,
// standard error and exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <ftw.h>
#include <glob.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "look.h"
#include "names/streams.h"

#if !defined(PLAINSIFT_BINARY) || !defined(PLAINSIFT0_BINARY)
#error "PLAINSIFT_BINARY and PLAINSIFT0_BINARY must name the programs under test"
#endif

using namespace std::string_literals;

namespace {

// plainsift, over blank-separated names, and plainsift0, over names
// ended by NUL bytes. PLAINSIFT and PLAINSIFT0 name other binaries.
struct filter {
	const char *name;
	const char *env;
	const char *built;
	char end;	// what ends each name on input and output
};

const filter plainsift{"plainsift", "PLAINSIFT", PLAINSIFT_BINARY, '\n'};
const filter plainsift0{"plainsift0", "PLAINSIFT0", PLAINSIFT0_BINARY, '\0'};

const char *program(const filter &f = plainsift)
{
	const char *p = std::getenv(f.env);
	return p && *p ? p : f.built;
}

// PLAINSIFT_WINDOWS=1: the program is the Windows build, run under Wine.
bool windows()
{
	const char *w = std::getenv("PLAINSIFT_WINDOWS");
	return w && *w == '1';
}

std::string root;	// temporary; tree/ holds the files named on input
std::string tree;
std::string io;		// standard input and output of each run

void put_file(const std::string &path, const std::string &contents)
{
	int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
	ASSERT_EQ(write(fd, contents.data(), contents.size()),
	    static_cast<ssize_t>(contents.size()));
	close(fd);
}

// mkdir -p: 0, or -1.
int mkdir_p(const std::string &path)
{
	for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
		const std::string part = path.substr(0, slash);
		if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
			return -1;
		if (slash == std::string::npos)
			return 0;
	}
}

std::string get_file(const std::string &path)
{
	std::string s;
	int fd = open(path.c_str(), O_RDONLY);
	if (fd < 0)
		return s;
	char buf[65536];
	ssize_t n;
	while ((n = read(fd, buf, sizeof buf)) > 0)
		s.append(buf, static_cast<std::size_t>(n));
	close(fd);
	return s;
}

// An absolute name of tree/a.txt padded with leading slashes to exactly
// len bytes: every tail of the padding names the same file, so a reader
// that splits a long name would let a piece of it through.
std::string padded_name(std::size_t len)
{
	std::string tail = tree + "/a.txt";
	return std::string(len - tail.size(), '/') + tail;
}

// A real file 300 bytes down the tree: six directories of 49 bytes and a
// name of 6.
std::string path_300()
{
	std::string p;
	for (int i = 0; i < 6; i++)
		p += std::string(48, static_cast<char>('p' + i)) + "/";
	return p + "ok.txt";
}

class tree_env : public ::testing::Environment {
public:
	void SetUp() override
	{
		const char *tmp = std::getenv("TMPDIR");
		std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/plainsift-cli-XXXXXX";
		ASSERT_NE(mkdtemp(t.data()), nullptr);
		root = t;
		tree = root + "/tree";
		io = root + "/io";
		ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
		ASSERT_EQ(mkdir(io.c_str(), 0755), 0);
		chmod(root.c_str(), 0755);

		const std::pair<const char *, std::string> files[] = {
			{"a.txt", "hello\n"},
			{"a.TXT", "hello\n"},
			{"b.doc", "words\n"},
			{"c.htm", "<p>\n"},
			{"readme.txt", "MZ\x90\0"s},
			{"prog.exe", "plain text\n"},
			{"README", "read me\n"},
			{"notes.", "n\n"},
			{"notes", "n\n"},	// what "notes." opens on Windows
			{"lib.a", "!<arch>\n"},
			{"LIB.A", "!<arch>\n"},
			{"pkg.tar.gz", "\x1F\x8B\x08\0"s},
			{"mz", "MZ"},
			{"empty", ""},
			{"m", "M"},
			{"zm", "ZM\xFF\xFF"},
			{"coff", "\x4C\x01\x03\0"s},
			{"demand", "\x0B\x01"},
			{"impure", "\x07\x01\0\0"s},
			{"elf", "\x7F" "ELF\x02\x01\x01"},
			{"el", "\x7F" "EL"},
			{"elg", "\x7F" "ELG"},
			{"caf\xE9.t\xE9xt", "latin-1 name\n"},
			{"ctl\x1A", "ctrl-z name\n"},
			{"opt.-x", "text\n"},
			{"help.--help", "text\n"},
			{"x.@empty", "text\n"},
			{"n.@resp2", "text\n"},
			{"secret.txt", "secret\n"},
			{"resp", "txt\nDOC\n"},
			{"resp2", "htm"},
			{"bom", "\xEF\xBB\xBFtxt\r\n"},
			{"dotted", ".txt txt tar.gz .txt"},
			{"respz", "txt\r\n\x1A htm\r\n"},
			{"nested", "@resp2 zip"},
			{"x.resp2", "text\n"},
			{"w-caf\xC3\xA9.txt", "UTF-8 name\n"},
			// Names with blanks, and pieces of them that name files too.
			{"notes 1.txt", "text\n"},
			{"1.txt", "decoy\n"},
			{"tab\there.txt", "text\n"},
			{"line\nfeed.txt", "text\n"},
			{"car\rret", "text\n"},
			{"v\vf\f", "text\n"},
			{"sp ace.exe", "text\n"},
			{"elf blank", "\x7F" "ELF"},
		};
		for (const auto &[name, contents] : files)
			put_file(tree + "/" + name, contents);
		ASSERT_EQ(mkdir((tree + "/dir").c_str(), 0755), 0);
		put_file(tree + "/dir/inner.txt", "inner\n");
		ASSERT_EQ(mkdir((tree + "/wild").c_str(), 0755), 0);
		put_file(tree + "/wild/htm", "text\n");
		ASSERT_EQ(symlink("a.txt", (tree + "/link-file").c_str()), 0);
		ASSERT_EQ(symlink("dir", (tree + "/link-dir").c_str()), 0);
		ASSERT_EQ(symlink("elf", (tree + "/link-elf").c_str()), 0);
		ASSERT_EQ(symlink("nowhere", (tree + "/dangling").c_str()), 0);
		ASSERT_EQ(symlink("loop", (tree + "/loop").c_str()), 0);
		ASSERT_EQ(symlink("wild", (tree + "/link-wild").c_str()), 0);
		ASSERT_EQ(mkfifo((tree + "/fifo").c_str(), 0644), 0);
		ASSERT_EQ(chmod((tree + "/secret.txt").c_str(), 0), 0);

		int s = socket(AF_UNIX, SOCK_STREAM, 0);
		sockaddr_un addr{};
		addr.sun_family = AF_UNIX;
		std::string sock = tree + "/sock";
		ASSERT_LT(sock.size(), sizeof addr.sun_path);
		std::memcpy(addr.sun_path, sock.c_str(), sock.size() + 1);
		ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
		close(s);

		const std::string deep = path_300();
		ASSERT_EQ(deep.size(), 300u);
		for (std::size_t slash = deep.find('/'); slash != std::string::npos;
		    slash = deep.find('/', slash + 1))
			ASSERT_EQ(mkdir((tree + "/" + deep.substr(0, slash)).c_str(), 0755), 0);
		put_file(tree + "/" + deep, "deep\n");
	}

	void TearDown() override;
};

const auto *const env = ::testing::AddGlobalTestEnvironment(new tree_env);

// rm -rf, folders that their owner may not search among them.
void remove_tree(const std::string &path)
{
	nftw(path.c_str(), [](const char *p, const struct stat *st, int type, FTW *) {
		if (type == FTW_D || type == FTW_DNR)
			chmod(p, st->st_mode | S_IRWXU);
		return 0;
	}, 16, FTW_PHYS);
	nftw(path.c_str(), [](const char *p, const struct stat *, int, FTW *) {
		return remove(p);
	}, 16, FTW_DEPTH | FTW_PHYS);
}

void tree_env::TearDown()
{
	remove_tree(root);
}

// Files and folders that a test makes, removed when it ends however it
// ends, so that a failed check leaves nothing for the next test.
struct made_here {
	std::vector<std::string> paths;

	made_here(std::initializer_list<std::string> p) : paths(p) {}
	made_here(const made_here &) = delete;
	made_here &operator=(const made_here &) = delete;
	~made_here()
	{
		for (auto p = paths.rbegin(); p != paths.rend(); ++p)
			remove_tree(*p);
	}
};

struct result {
	std::string out, err;
	int status;	// exit status, or 128 and the signal
};

int status_of(pid_t pid)
{
	int st;
	while (waitpid(pid, &st, 0) < 0 && errno == EINTR)
		;
	return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// Starts the program in tree/ with the given descriptors; setup runs in
// the child just before exec, for anything a test changes there.
pid_t start(const filter &f, const std::vector<std::string> &args, int in, int out,
    int err, const std::function<void()> &setup = {})
{
	std::vector<char *> argv{const_cast<char *>(program(f))};
	for (const std::string &a : args)
		argv.push_back(const_cast<char *>(a.c_str()));
	argv.push_back(nullptr);
	pid_t pid = fork();
	if (pid == 0) {
		if (chdir(tree.c_str()) != 0)
			_exit(126);
		signal(SIGPIPE, SIG_DFL);
		for (int fd : {in, out, err})
			if (fd >= 0)
				fcntl(fd, F_SETFD, 0);
		if (in >= 0)
			dup2(in, 0);
		if (out >= 0)
			dup2(out, 1);
		if (err >= 0)
			dup2(err, 2);
		alarm(60);	// a run that hangs is killed, and fails
		if (setup)
			setup();
		execv(argv[0], argv.data());
		_exit(127);
	}
	return pid;
}

// Runs the program with input on standard input, collecting its output.
result run(const filter &f, const std::vector<std::string> &args, const std::string &input,
    const std::function<void()> &setup = {})
{
	const std::string in = io + "/stdin", out = io + "/stdout", err = io + "/stderr";
	put_file(in, input);
	int in_fd = open(in.c_str(), O_RDONLY | O_CLOEXEC);
	int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	pid_t pid = start(f, args, in_fd, out_fd, err_fd, setup);
	close(in_fd);
	close(out_fd);
	close(err_fd);
	result r;
	r.status = status_of(pid);
	r.out = get_file(out);
	r.err = get_file(err);
	return r;
}

result run(const std::vector<std::string> &args, const std::string &input,
    const std::function<void()> &setup = {})
{
	return run(plainsift, args, input, setup);
}

bool wait_readable(int fd)
{
	pollfd p{fd, POLLIN, 0};
	return poll(&p, 1, 30000) == 1;
}

std::string read_some(int fd)
{
	char buf[4096];
	ssize_t n = read(fd, buf, sizeof buf);
	return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// What fd gives until its end, or until nothing comes for a while.
std::string read_to_end(int fd)
{
	std::string got;
	while (wait_readable(fd)) {
		const std::string more = read_some(fd);
		if (more.empty())
			break;
		got += more;
	}
	return got;
}

// Whether the program opens names the careful way here; a program under
// qemu-user finds what the tests find, as they run under it too.
bool have_openat2()
{
	open_mode mode;
	return choose_open_mode(mode) == 0 && mode == open_mode::careful;
}

// A list of blank-separated names as plainsift0 takes it: each name
// ended by a NUL byte, but the last one when the list ended in a name.
std::string nul_separated(const std::string &list)
{
	std::string out;
	bool in_name = false;
	for (char c : list) {
		if (!blanks[static_cast<unsigned char>(c)]) {
			out += c;
			in_name = true;
		} else if (in_name) {
			out += '\0';
			in_name = false;
		}
	}
	return out;
}

// What plainsift writes, as f writes it: lines end in f's terminator.
std::string ended_by(const filter &f, const std::string &lines)
{
	std::string out = lines;
	for (char &c : out)
		if (c == '\n')
			c = f.end;
	return out;
}

// Everything left to read on fd, up to its end.
std::string read_all(int fd)
{
	std::string all, piece;
	while (!(piece = read_some(fd)).empty())
		all += piece;
	return all;
}

// Runs f on a pipe: sends first, which must pass, and once it has come
// out, calls between with the program's pid, sends second and ends the
// input. The output after first, standard error and the status.
result in_two_parts(const filter &f, const std::string &first,
    const std::function<void(pid_t)> &between, const std::string &second,
    const std::function<void()> &setup = {})
{
	result r{"", "", -1};
	int in[2], out[2], err[2];
	if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
		return r;
	pid_t pid = start(f, {}, in[0], out[1], err[1], setup);
	close(in[0]);
	close(out[1]);
	close(err[1]);
	const std::string a = ended_by(f, first), b = ended_by(f, second);
	EXPECT_EQ(write(in[1], a.data(), a.size()), static_cast<ssize_t>(a.size()));
	EXPECT_TRUE(wait_readable(out[0])) << f.name << ": no output while input stays open";
	EXPECT_EQ(read_some(out[0]), a) << f.name;
	between(pid);
	EXPECT_EQ(write(in[1], b.data(), b.size()), static_cast<ssize_t>(b.size()));
	close(in[1]);
	r.out = read_all(out[0]);
	r.err = read_all(err[0]);
	r.status = status_of(pid);
	close(out[0]);
	close(err[0]);
	return r;
}

// A normal run: exactly this output, nothing on standard error, status 0.
void expect_clean(const result &r, const std::string &out, const std::string &what = "")
{
	EXPECT_EQ(r.out, out) << what;
	EXPECT_EQ(r.err, "") << what;
	EXPECT_EQ(r.status, 0) << what;
}

enum class on { both, posix, windows };

// Which programs a case is for. Cases for both are written for
// plainsift; plainsift0 gets the same names ended by NUL bytes, and its
// output is compared with the NUL bytes in place of the newlines. Cases
// for plainsift0 alone are written as it reads and writes; cases of the
// same bytes are given to both as they stand.
enum class names_by { both, blanks, nuls, same };

struct cli_case {
	const char *title;
	std::vector<std::string> args;
	std::string input;
	std::string out;	// lines end in CR LF on Windows
	on where = on::both;
	names_by form = names_by::both;
};

std::vector<cli_case> cli_cases()
{
	return {
		{"empty input", {}, "", ""},
		{"CR LF list", {}, "a.txt\r\nb.doc\r\n", "a.txt\nb.doc\n"},
		{"Ctrl-Z ends the input", {}, "a.txt b.doc\x1A" "README c.htm", "a.txt\nb.doc\n", on::windows},
		{"input order and a repeated name", {}, "b.doc a.txt b.doc", "b.doc\na.txt\nb.doc\n"},
		{"missing file in the middle", {}, "a.txt missing b.doc", "a.txt\nb.doc\n"},
		{"signature first, then extension", {}, "readme.txt prog.exe README", "README\n"},
		{"built-in extensions in any case", {}, "lib.a LIB.A pkg.tar.gz", "pkg.tar.gz\n"},
		{"arguments txt and DOC", {"txt", "DOC"}, "a.TXT b.doc c.htm a.txt README", "c.htm\nREADME\n"},
		{"each signature and its near misses", {},
		    "mz coff demand impure elf m zm el elg", "m\nzm\nel\nelg\n"},
		{"short files after binary ones", {}, "mz empty elf el mz m", "empty\nel\nm\n"},
		{"directory", {}, "dir dir/inner.txt", "dir/inner.txt\n"},
		{"devices", {}, "/dev/null /dev/zero a.txt", "a.txt\n", on::posix},
		{"Windows devices", {}, "NUL CON nul AUX a.txt", "a.txt\n"},
		{"FIFO without a writer", {}, "fifo a.txt", "a.txt\n", on::posix},
		{"socket", {}, "sock a.txt", "a.txt\n", on::posix},
		// The rest of a name under a linked directory is never taken from
		// the root: link-dir//etc/passwd is no file.
		{"symbolic links", {}, "link-file link-dir dangling link-elf link-dir/inner.txt link-dir//etc/passwd "
		    "link-dir//inner.txt link-dir/inner.txt", "link-file\nlink-dir/inner.txt\nlink-dir//inner.txt\n"
		    "link-dir/inner.txt\n", on::posix},
		{"300-byte path", {}, path_300() + "\n", path_300() + "\n", on::posix},
		// No file can have these names: ELOOP, ENAMETOOLONG.
		{"a link to itself", {}, "loop a.txt", "a.txt\n", on::posix},
		{"a 300-byte component", {}, std::string(296, 'n') + ".txt a.txt", "a.txt\n"},
		{"5,000-byte token", {}, "c.htm " + std::string(5000, 'x') + " b.doc", "c.htm\nb.doc\n"},
		{"drive letters and backslashes", {}, "Z:a.txt dir\\inner.txt Z:dir\\..\\b.doc",
		    "Z:a.txt\ndir\\inner.txt\nZ:dir\\..\\b.doc\n", on::windows},
		{"a blank splits a name into names", {}, "notes 1.txt", "notes\n1.txt\n", on::both,
		    names_by::blanks},
		{"bytes 0x80 to 0xFF and Ctrl-Z", {}, "caf\xE9.t\xE9xt ctl\x1A",
		    "caf\xE9.t\xE9xt\nctl\x1A\n", on::posix},
		// Through the ANSI code page, 1252 here, to the UTF-8 name.
		{"bytes 0x80 to 0xFF in the code page", {}, "w-caf\xE9.txt", "w-caf\xE9.txt\n", on::windows},
		{"high bytes are not folded", {"T\xC9XT"}, "caf\xE9.t\xE9xt", "caf\xE9.t\xE9xt\n", on::posix},
		{"high bytes match themselves", {"T\xE9XT"}, "caf\xE9.t\xE9xt a.txt", "a.txt\n", on::posix},
		{"response file with a byte order mark", {"@bom"}, "a.txt c.htm", "c.htm\n"},
		// As some Windows tools write a list; only at its very start.
		{"a list with a UTF-8 byte order mark", {}, "\xEF\xBB\xBF" "a.txt\r\n\xEF\xBB\xBF" "c.htm\r\n",
		    "a.txt\n"},
		{"final dot: empty extension", {}, "notes. README", "notes.\nREADME\n"},
		{"empty argument", {""}, "notes. README a.txt", "README\na.txt\n"},
		{"response file", {"@resp"}, "a.txt b.doc c.htm", "c.htm\n"},
		{"response file among arguments", {"htm", "@resp"}, "c.htm a.txt b.doc README", "README\n"},
		{"response file ends at Ctrl-Z", {"@respz"}, "a.txt c.htm", "c.htm\n", on::windows},
		{"Ctrl-Z is a byte of a response file", {"@respz"}, "a.txt c.htm", "", on::posix},
		{"empty response file", {"@empty"}, "x.@empty a.txt", "x.@empty\na.txt\n"},
		{"response file with no words", {"@/dev/null"}, "a.txt", "a.txt\n", on::posix},
		{"unquoted wildcard", {"resp*"}, "x.resp2 a.txt", "x.resp2\na.txt\n", on::posix},
		{"unquoted wildcard expanded", {"resp*"}, "x.resp2 a.txt", "a.txt\n", on::windows},
		{"unquoted question mark expanded", {"resp?"}, "x.resp2 a.txt", "a.txt\n", on::windows},
		// Wine quotes an argument that holds a blank.
		{"quoted wildcard stays as it is", {"resp* "}, "x.resp2 a.txt", "x.resp2\na.txt\n"},
		{"wildcard that matches nothing stays", {"nomatch*", "htm"}, "x.resp2 c.htm", "x.resp2\n"},

		{"names holding blanks", {}, "notes 1.txt\0tab\there.txt\0line\nfeed.txt\0car\rret\0v\vf\f\0"s,
		    "notes 1.txt\0tab\there.txt\0line\nfeed.txt\0car\rret\0v\vf\f\0"s, on::posix,
		    names_by::nuls},
		{"a name holding a space", {}, "notes 1.txt\0a.txt\0"s, "notes 1.txt\0a.txt\0"s, on::both,
		    names_by::nuls},
		{"a line feed belongs to the name", {}, "a.txt\nb.doc\0a.txt"s, "a.txt\0"s, on::both,
		    names_by::nuls},
		{"both tests on names with blanks", {"TXT"}, "sp ace.exe\0elf blank\0notes 1.txt\0c.htm\0"s,
		    "c.htm\0"s, on::both, names_by::nuls},
		{"no final NUL", {}, "a.txt\0notes 1.txt"s, "a.txt\0notes 1.txt\0"s, on::both, names_by::nuls},
	};
}

struct filter_case {
	const filter *f;
	cli_case c;
};

// The table as f takes it.
std::vector<filter_case> cases_for(const filter &f)
{
	std::vector<filter_case> cases;
	for (cli_case &c : cli_cases()) {
		if (c.form == (f.end == '\0' ? names_by::blanks : names_by::nuls))
			continue;
		if (f.end == '\0' && c.form == names_by::both) {
			c.input = nul_separated(c.input);
			c.out = ended_by(f, c.out);
		}
		cases.push_back({&f, std::move(c)});
	}
	return cases;
}

void PrintTo(const filter_case &fc, std::ostream *os)
{
	*os << fc.f->name << ": " << fc.c.title;
}

class Cli : public ::testing::TestWithParam<filter_case> {};

// The output expected of this build: lines end in CR LF on Windows.
std::string lines(const std::string &out)
{
	if (!windows())
		return out;
	std::string crlf;
	for (char c : out)
		crlf += c == '\n' ? "\r\n" : std::string(1, c);
	return crlf;
}

TEST_P(Cli, ExactOutput)
{
	const auto &[f, c] = GetParam();
	if (c.where == (windows() ? on::posix : on::windows))
		GTEST_SKIP() << "not for this platform";
	result r = run(*f, c.args, c.input);
	expect_clean(r, f->end == '\n' ? lines(c.out) : c.out, c.title);
}

std::string case_name(const ::testing::TestParamInfo<filter_case> &info)
{
	std::string name;
	for (const char *p = info.param.c.title; *p; p++)
		if (std::isalnum(static_cast<unsigned char>(*p)))
			name += *p;
	return name;
}

INSTANTIATE_TEST_SUITE_P(Table, Cli, ::testing::ValuesIn(cases_for(plainsift)), case_name);
INSTANTIATE_TEST_SUITE_P(Table0, Cli, ::testing::ValuesIn(cases_for(plainsift0)), case_name);


// Names up to 65,535 bytes are looked at whole, those past the path
// limit piece by piece; a longer run is said and counted, never split
// into pieces that could name other files.
TEST(CliSpecial, LongNames)
{
	struct long_case {
		std::string input, out, err;
	};
	const std::string too_long = std::string(24, '/') + "... (200,000 bytes): a name too long to look at";
	const long_case cases[] = {
		{padded_name(4095) + " b.doc", padded_name(4095) + "\nb.doc\n", ""},
		{padded_name(4096) + " b.doc", padded_name(4096) + "\nb.doc\n", ""},
		{"c.htm " + padded_name(5000) + "\nb.doc", "c.htm\n" + padded_name(5000) + "\nb.doc\n", ""},
		{"c.htm " + padded_name(65535), "c.htm\n" + padded_name(65535) + "\n", ""},
		// No component can be this long.
		{"c.htm " + std::string(5000, 'n') + ".txt b.doc", "c.htm\nb.doc\n", ""},
		{"c.htm " + tree + "/" + std::string(5000, 'n') + "/a.txt", "c.htm\n", ""},
		{padded_name(200000) + "\n" + padded_name(300), padded_name(300) + "\n", too_long},
		{"c.htm " + padded_name(200000) + " " + padded_name(65536), "c.htm\n",
		    too_long + "\nplainsift: 1 more name could not be read"},
	};
	for (const filter *f : {&plainsift, &plainsift0})
		for (const long_case &c : cases) {
			const std::string input = f->end == '\0' ? nul_separated(c.input) : c.input;
			result r = run(*f, {}, input);
			const std::string what = f->name + ": input of "s + std::to_string(input.size()) + " bytes";
			EXPECT_EQ(r.out, ended_by(*f, c.out)) << what;
			if (c.err.empty()) {
				EXPECT_EQ(r.err, "") << what;
				EXPECT_EQ(r.status, 0) << what;
				continue;
			}
			std::string err = std::string(f->name) + ": " + c.err + "\n";
			for (std::size_t at = 0; (at = err.find("plainsift:", at + 1)) != std::string::npos;)
				err.replace(at, 10, std::string(f->name) + ":");
			EXPECT_EQ(r.err, err) << what;
			EXPECT_EQ(r.status, 1) << what;
		}
}

// What the file's own permissions refuse, or a folder's on the way, is
// dropped in silence, as a missing file is.
TEST(CliSpecial, AccessRefused)
{
	const made_here made{tree + "/locked"};
	ASSERT_EQ(mkdir_p(tree + "/locked"), 0);
	put_file(tree + "/locked/in.txt", "text\n");
	// Not even its owner may search it.
	ASSERT_EQ(chmod((tree + "/locked").c_str(), 0), 0);
	result r = run({}, "secret.txt locked/in.txt missing a.txt", [] {
		// Root reads anything; refused access needs another user.
		if (geteuid() == 0 && (setgroups(0, nullptr) || setgid(65534) || setuid(65534)))
			_exit(125);
	});
	if (r.status == 126 || r.status == 127)
		GTEST_SKIP() << "an unprivileged user cannot run " << program();
	expect_clean(r, "a.txt\n");
	// The current folder is one it may not search.
	r = run({}, "in.txt a.txt", [] {
		if (chdir("locked") != 0 ||
		    (geteuid() == 0 && (setgroups(0, nullptr) || setgid(65534) || setuid(65534))))
			_exit(125);
	});
	expect_clean(r, "", "names in a folder that may not be searched");
	// A file it may not read is not offered to be read as an @file.
	r = run({tree + "/secret.txt"}, "a.txt", [] {
		if (geteuid() == 0 && (setgroups(0, nullptr) || setgid(65534) || setuid(65534)))
			_exit(125);
	});
	EXPECT_EQ(r.out, "a.txt\n");
	EXPECT_EQ(r.err, "plainsift: " + tree + "/secret.txt: extensions name files to drop, and hold no slash; "
	    "this one matches no name\n");
	EXPECT_EQ(r.status, 0);
}


// A file whose mode lets others read it, and whose access list refuses
// one of them: the system's own check of the permissions refuses it
// too, so it is the file's own refusal, dropped in silence.
TEST(CliSpecial, RefusedByAnAcl)
{
	const made_here made{tree + "/acl.txt"};
	put_file(tree + "/acl.txt", "text\n");
	// POSIX ACL in its extended attribute: version 2, then tag, permissions
	// and id of each entry, little-endian.
	std::string acl;
	const auto le = [&acl](std::uint32_t v, int bytes) {
		for (int i = 0; i < bytes; i++)
			acl += static_cast<char>((v >> (8 * i)) & 0xFF);
	};
	le(2, 4);
	const std::uint32_t entries[][3] = {
		{0x01, 6, ~0u}, {0x02, 0, 65534}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 4, ~0u},
	};
	for (const auto &e : entries) {
		le(e[0], 2);
		le(e[1], 2);
		le(e[2], 4);
	}
	if (geteuid() != 0)
		GTEST_SKIP() << "the list refuses another user than the file's owner, which needs root to be";
	if (setxattr((tree + "/acl.txt").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
		GTEST_SKIP() << "the file system here keeps no access lists (" << std::strerror(errno) << ")";
	result r = run({}, "acl.txt a.txt", [] {
		if (geteuid() == 0 && (setgroups(0, nullptr) || setgid(65534) || setuid(65534)))
			_exit(125);
	});
	if (r.status == 126 || r.status == 127 || r.status == 125)
		GTEST_SKIP() << "an unprivileged user cannot run " << program();
	expect_clean(r, "a.txt\n");
}

// A FIFO whose writer waits in its open until a reader comes; the
// writer tells on a pipe when it has woken.
struct waiting_writer {
	std::string fifo;
	pid_t pid;
	int woke;	// read end: a byte once the writer's open returned

	explicit waiting_writer(const std::string &path) : fifo(path)
	{
		EXPECT_EQ(mkfifo(fifo.c_str(), 0644), 0);
		int p[2];
		EXPECT_EQ(pipe2(p, O_CLOEXEC), 0);
		pid = fork();
		if (pid == 0) {
			int fd = open(fifo.c_str(), O_WRONLY);
			(void)!write(p[1], "w", 1);
			(void)!write(fd, "x", 1);
			_exit(0);
		}
		close(p[1]);
		woke = p[0];
	}

	// Whether the writer has woken so far; then releases it, and
	// checks that it was still waiting by its waking now.
	bool has_woken()
	{
		fcntl(woke, F_SETFL, O_NONBLOCK);
		char c;
		bool early = read(woke, &c, 1) == 1;
		if (!early) {
			int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
			fcntl(woke, F_SETFL, 0);
			EXPECT_EQ(read(woke, &c, 1), 1) << "the writer was not waiting";
			close(fd);
		}
		return early;
	}

	~waiting_writer()
	{
		close(woke);
		kill(pid, SIGKILL);
		status_of(pid);
		unlink(fifo.c_str());
	}
};

// A writer blocked opening a FIFO must stay blocked: the name is dropped
// without the FIFO ever being opened.
TEST(CliSpecial, FifoWithWaitingWriter)
{
	waiting_writer w(io + "/waiting");
	result r = run({}, w.fifo + " a.txt");
	expect_clean(r, "a.txt\n");
	EXPECT_FALSE(w.has_woken()) << "the writer was woken";
}

int open_or_die(const char *path, int flags)
{
	int fd = open(path, flags);
	if (fd < 0)
		_exit(124);
	return fd;
}

// A run that ends with a line on standard error. Inputs, outputs and
// which programs a case is for are as in the table of clean runs; in
// err, PROGRAM stands for the program's name.
struct message_case {
	const char *title;
	std::vector<std::string> args;
	std::string input;
	std::function<void()> setup;
	std::string out, err;	// err without the program's name
	int status;
	std::string windows_err = "";	// the Windows runtime's words, where they differ
	names_by form = names_by::both;
	on where = on::both;
};

void check_messages(const std::vector<message_case> &cases)
{
	for (const filter *f : {&plainsift, &plainsift0})
		for (const message_case &c : cases) {
			const bool nul = f->end == '\0';
			if (c.form == (nul ? names_by::blanks : names_by::nuls) ||
			    c.where == (windows() ? on::posix : on::windows))
				continue;
			const bool convert = nul && c.form == names_by::both;
			result r = run(*f, c.args, convert ? nul_separated(c.input) : c.input, c.setup);
			std::string why = windows() && !c.windows_err.empty() ? c.windows_err : c.err;
			for (std::size_t at; (at = why.find("PROGRAM")) != std::string::npos;)
				why.replace(at, 7, f->name);
			// One line for each line of why, each after the program's name.
			std::string err;
			for (std::size_t at = 0; at < why.size();) {
				const std::size_t end = std::min(why.find('\n', at), why.size());
				err += f->name + ": "s + why.substr(at, end - at) + "\n";
				at = end + 1;
			}
			const std::string out = convert ? ended_by(*f, c.out) : c.out;
			EXPECT_EQ(r.out, f->end == '\n' ? lines(out) : out) << f->name << ": " << c.title;
			EXPECT_EQ(r.err, lines(err)) << f->name << ": " << c.title;
			EXPECT_EQ(r.status, c.status) << f->name << ": " << c.title;
		}
}

// Failures to read standard input or to write standard output are
// reported and end with status 1; names read before a read error are
// still handled.
TEST(CliSpecial, StreamErrors)
{
	const auto full = [] { dup2(open_or_die("/dev/full", O_WRONLY), 1); };
	const auto no_reader = [] {
		int p[2];
		if (pipe(p) != 0)
			_exit(124);
		close(p[0]);
		dup2(p[1], 1);
	};
	check_messages({
		{"standard output full", {}, "a.txt b.doc", full, "", "write error: No space left on device", 1},
		{"nothing to write to a full output", {}, "mz missing", full, "", "", 0},
		{"standard output closed", {}, "a.txt", [] { close(1); }, "",
		    "write error: Bad file descriptor", 1},
		// A pipe whose reader has gone ends the run by SIGPIPE, as it ends
		// any filter; ignored, it is a write error.
		{"standard output a pipe with no reader", {}, "a.txt b.doc", no_reader, "", "", 128 + SIGPIPE,
		    "", names_by::both, on::posix},
		{"standard output a pipe with no reader, SIGPIPE ignored", {}, "a.txt b.doc", [=] {
			no_reader();
			signal(SIGPIPE, SIG_IGN);
		}, "", "write error: Broken pipe", 1, "", names_by::both, on::posix},
		{"nothing to write to a closed output", {}, "", [] { close(1); }, "", "", 0},
		{"standard input a directory", {}, "", [] { dup2(open_or_die(".", O_RDONLY), 0); },
		    "", "read error: Is a directory", 1, "read error: Invalid argument"},
		{"standard input closed", {}, "", [] { close(0); },
		    "", "read error: Bad file descriptor", 1, "read error: Invalid argument"},
	});
}

// Standard input a pipe that holds text.
std::function<void()> piped(const std::string &text)
{
	return [text] {
		int p[2];
		if (pipe(p) != 0 || write(p[1], text.data(), text.size()) != static_cast<ssize_t>(text.size()))
			_exit(124);
		close(p[1]);
		dup2(p[0], 0);
	};
}

// An "@file" whose words cannot be had ends the run before any name is
// read: filtering without its words would pass the files it names.
TEST(CliSpecial, UnreadableResponseFile)
{
	std::string utf16 = "\xFF\xFE";
	for (char c : "c\nhtm\n"s)
		utf16 += std::string{c, '\0'};
	put_file(io + "/utf16-exts", utf16);
	check_messages({
		{"missing", {"@nofile"}, "a.txt", {}, "", "@nofile: No such file or directory", 2},
		{"no name after the @", {"@"}, "a.txt", {}, "", "@: No such file or directory", 2},
		{"a directory", {"@dir"}, "a.txt", {}, "", "@dir: Is a directory", 2,
		    "@dir: Permission denied"},
		{"after readable ones", {"txt", "@resp", "@nofile", "@dir"}, "c.htm", {}, "",
		    "@nofile: No such file or directory", 2},
		// Reading a pipe, a socket or a terminal that is standard input
		// would eat the names.
		{"standard input", {"@/dev/stdin"}, "", piped("a.txt"), "",
		    "@/dev/stdin: this is standard input, which holds the names", 2, "", names_by::both,
		    on::posix},
		{"standard input by its descriptor", {"txt", "@/proc/self/fd/0"}, "", piped("a.txt"), "",
		    "@/proc/self/fd/0: this is standard input, which holds the names", 2, "", names_by::both,
		    on::posix},
		// Filtering without its words would pass the files it names.
		{"in UTF-16", {"@" + io + "/utf16-exts"}, "a.txt c.htm", {}, "",
		    "@" + io + "/utf16-exts: looks like UTF-16; convert it first: iconv -f UTF-16 -t UTF-8", 2},
	});
	// Opened again, a file or a device that is standard input has a
	// position of its own, so its words are read and no name is eaten;
	// with standard input closed, the @file is no standard input, and the
	// names cannot be read.
	put_file(io + "/same", "htm c.htm a.txt");
	const std::string same = io + "/same";
	check_messages({
		{"a device that is standard input", {"@/dev/null"}, "", [] {
			dup2(open_or_die("/dev/null", O_RDONLY), 0);
		}, "", "", 0, "", names_by::both, on::posix},
		{"a file that is standard input", {"@" + same}, "", [same] {
			dup2(open_or_die(same.c_str(), O_RDONLY), 0);
		}, "a.txt\n", "@" + same + ": c.htm: extensions name files to drop, written without a dot; "
		    "this one matches no name\n@" + same + ": a.txt: extensions name files to drop, written "
		    "without a dot; this one matches no name", 0, "", names_by::blanks, on::posix},
		{"standard input closed", {"@resp"}, "", [] { close(0); }, "",
		    "read error: Bad file descriptor", 1, "", names_by::both, on::posix},
	});
}

// The notes for the words of a response file: a line each for a few, one
// line with a count for many, and the likely slip when most of them are
// names; a file in UTF-16 is said to be one.
TEST(CliSpecial, ResponseFileNotes)
{
	std::string names, some;
	for (int i = 0; i < 20; i++)
		names += "dir/n" + std::to_string(i) + ".txt\n";
	put_file(io + "/names", names + "htm\n");
	put_file(io + "/some", "a.b c.d e.f g.h txt doc md rst py sh");
	put_file(io + "/within", "@sub/exts md");
	put_file(io + "/repeated", ".a\n.a\n.a\n.a\n");
	put_file(io + "/half", "a.b c.d e.f g.h txt doc md rst");
	put_file(io + "/nested", "@resp2 zip");
	put_file(io + "/nul-words", "png\0txt\0"s);
	put_file(io + "/utf16-unended", "p\0n\0g\0"s);
	put_file(io + "/utf32", "\xFF\xFE\0\0p\0\0\0n\0\0\0g\0\0\0\n\0\0\0"s);
	check_messages({
		{"mostly names", {"@" + io + "/names"}, "c.htm a.txt", {}, "a.txt\n",
		    "@" + io + "/names: 20 of its 21 words can never match; names are read from standard input", 0},
		{"many that never match, but not most", {"@" + io + "/some"}, "a.txt c.htm", {}, "c.htm\n",
		    "@" + io + "/some: 4 of its 10 words can never match", 0},
		{"the same word again and again", {"@" + io + "/repeated"}, "a.txt", {}, "a.txt\n",
		    "@" + io + "/repeated: 4 of its 4 words can never match; names are read from standard input", 0},
		{"half of them", {"@" + io + "/half"}, "a.txt c.htm", {}, "c.htm\n",
		    "@" + io + "/half: 4 of its 8 words can never match", 0},
		{"an @file within one", {"@" + io + "/within"}, "a.txt", {}, "a.txt\n",
		    "@" + io + "/within: @sub/exts: an @file within a response file is not read, so this "
		    "matches no name", 0},
		// Its words are not read again; it is an extension as it stands.
		{"an @file within one, a word that may match", {"@" + io + "/nested"}, "n.@resp2 c.htm pkg.zip",
		    {}, "c.htm\n", "@" + io + "/nested: @resp2: an @file within a response file is not read, "
		    "so this is taken as an extension", 0},
		// Words that cannot be read as words end the run before any name.
		{"NUL bytes in its words", {"@" + io + "/nul-words"}, "x.png", {}, "",
		    "@" + io + "/nul-words: holds NUL bytes, so its words cannot be read", 2},
		{"UTF-16 without a mark or a line end", {"@" + io + "/utf16-unended"}, "x.png", {}, "",
		    "@" + io + "/utf16-unended: looks like UTF-16LE; convert it first: iconv -f UTF-16LE -t UTF-8", 2},
		{"UTF-32", {"@" + io + "/utf32"}, "x.png", {}, "",
		    "@" + io + "/utf32: looks like UTF-32; convert it first: iconv -f UTF-32 -t UTF-8", 2},
		{"a word longer than any name", {std::string(300, 'x')}, "a.txt", {}, "a.txt\n",
		    std::string(24, 'x') + "... (300 bytes): an extension is no longer than a name, so this "
		    "matches no name", 0},
		// A name's last part, its dot and all, is at most 255 bytes.
		{"a word of 255 bytes", {std::string(255, 'x')}, "a.txt", {}, "a.txt\n",
		    std::string(24, 'x') + "... (255 bytes): an extension is no longer than a name, so this "
		    "matches no name", 0},
		{"a word of 254 bytes", {std::string(254, 'x')}, "a.txt", {}, "a.txt\n", "", 0},
	});
}

// A cross build's program is started by a script, through an emulator
// or the target's dynamic loader.
bool emulated()
{
#ifdef PRELOAD_VARIABLE
	return true;
#else
	return false;
#endif
}

// A cross build's program runs under an emulator, which must not load
// the shim itself: it is named in PRELOAD_VARIABLE, and the emulator
// preloads it into the program.
#ifndef PRELOAD_VARIABLE
#define PRELOAD_VARIABLE "LD_PRELOAD"
#endif

void preload_faults()
{
	setenv(PRELOAD_VARIABLE, FAULT_SHIM, 1);
	setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
}

// A child's set-up that preloads the fault shim with the faults given:
// each of its variables and the value it is set to.
using fault_settings = std::vector<std::pair<std::string, std::string>>;
std::function<void()> with_faults(fault_settings faults)
{
	return [faults = std::move(faults)] {
		preload_faults();
		for (const auto &[variable, value] : faults)
			setenv(variable.c_str(), value.c_str(), 1);
	};
}

// Standard input that yields n bytes, then fails.
std::function<void()> input_fails_after(int n)
{
	return with_faults({{"FAULT_STDIN_FAILS_AFTER", std::to_string(n)}});
}

// Words that no extension can equal filter as they are, and each gets
// one line; the empty word, which matches "notes.", and words that look
// like options say nothing.
TEST(CliSpecial, ArgumentsThatNeverMatch)
{
	const std::string no_dot = "extensions name files to drop, written without a dot; this one matches no name";
	const std::string no_dot_txt = "extensions name files to drop, written without a dot (txt); this one "
	    "matches no name";
	check_messages({
		{"a dot", {".txt"}, "a.txt", {}, "a.txt\n", ".txt: " + no_dot_txt, 0},
		{"a pattern, a double extension, a path", {"*.txt", "tar.gz", "a/b"}, "a.txt", {},
		    "a.txt\n", "*.txt: " + no_dot_txt + "\ntar.gz: " + no_dot +
			"\na/b: extensions name files to drop, and hold no slash; this one matches no name", 0, "", names_by::both,
		    on::posix},	// Windows expands the pattern
		{"said once, with its file", {".txt", "@dotted"}, "a.txt pkg.tar.gz", {},
		    "pkg.tar.gz\n", ".txt: " + no_dot_txt + "\n@dotted: tar.gz: " + no_dot, 0},
		// To wild\htm, which never matches, and names a file.
		{"an expanded wildcard keeps its directory", {"wild\\*"}, "c.htm", {}, "c.htm\n",
		    "wild\\htm: a file's name, not an extension; quote a pattern", 0, "",
		    names_by::both, on::windows},
		{"words that can match", {"txt", ""}, "a.txt notes. README", {}, "README\n", "", 0},
		// There are none: said once, however many.
		{"words that look like options", {"-x", "--help", "-"}, "opt.-x help.--help a.txt", {},
		    "a.txt\n", "-x: no options here, only extensions (" PLAINSIFT_VERSION "); see PROGRAM(1)", 0},
		{"a word that looks like an option, then others", {"-x", "txt"}, "opt.-x a.txt c.htm", {},
		    "c.htm\n", "-x: no options here, only extensions (" PLAINSIFT_VERSION "); see PROGRAM(1)", 0},
		// The note on options comes first.
		{"a word that looks like an option, then one that never matches", {"-x", ".txt"}, "a.txt", {},
		    "a.txt\n", "-x: no options here, only extensions (" PLAINSIFT_VERSION "); see PROGRAM(1)\n"
		    ".txt: extensions name files to drop, written without a dot (txt); this one matches no name", 0},
		{"~ after @", {"@~/no-such-exts"}, "a.txt", {}, "",
		    "@~/no-such-exts: No such file or directory (the shell leaves ~ after @ as it is: "
		    "write @$HOME/no-such-exts)", 2},
		{"~user after @", {"@~nobody/exts"}, "a.txt", {}, "",
		    "@~nobody/exts: No such file or directory (the shell leaves ~ after @ as it is: "
		    "write the path in full)", 2},
		{"~ after @, with a line feed and an escape", {"@~/no\nfile\x1B[31m"}, "a.txt", {}, "",
		    "@~/no?file?[31m: No such file or directory (the shell leaves ~ after @ as it is: "
		    "write @$HOME/no?file?[31m)", 2,
		    "@~/no?file?[31m: Invalid argument (the shell leaves ~ after @ as it is: "
		    "write @$HOME/no?file?[31m)"},
		{"a pattern of any extension", {"*.*"}, "a.txt", {}, "a.txt\n", "*.*: " + no_dot, 0, "",
		    names_by::both, on::posix},
		// What an unquoted *.txt may become, and an @file without its @.
		{"a file's name", {"a.txt"}, "c.htm", {}, "c.htm\n",
		    "a.txt: a file's name, not an extension; quote a pattern", 0},
		{"a file's path", {tree + "/resp"}, "c.htm", {}, "c.htm\n",
		    tree + "/resp: a file, not an extension; for its words write @" + tree + "/resp", 0, "",
		    names_by::both, on::posix},
		{"a folder's path", {tree + "/dir"}, "c.htm", {}, "c.htm\n",
		    tree + "/dir: extensions name files to drop, and hold no slash; this one matches no name", 0, "", names_by::both,
		    on::posix},
	});
}

// Errors of a name's status check, and a file system that gives one
// byte a read. Memory gone, or a file system whose server cannot be
// reached, end the run at that name. A file that is there but could
// not be read is dropped and said: the first by name, the rest counted
// at the end, and the status is 1. One that is not there, or may not be
// read, is dropped in silence; one that a signal interrupts is made
// again.
TEST(CliSpecial, FileSystemErrors)
{
	if (windows())
		GTEST_SKIP() << "the fault shim is preloaded into Linux programs";
	const made_here made{tree + "/x.statfail", tree + "/dir/x.statfail"};
	put_file(tree + "/x.statfail", "text\n");
	const auto stat_fails = [](int error, bool once = false) {
		fault_settings faults{{"FAULT_ERRNO", std::to_string(error)}};
		if (once)
			faults.emplace_back("FAULT_ONCE", "1");
		return with_faults(std::move(faults));
	};
	// Every status check after the first two.
	const auto gone_after_two = [](int error) {
		return with_faults({{"FAULT_ERRNO", std::to_string(error)}, {"FAULT_STAT_FAILS_AFTER", "2"}});
	};
	const auto short_reads = with_faults({{"FAULT_SHORT_READS", "1"}});
	// One byte, then a read that fails.
	const auto byte_then = [](int error) {
		return with_faults({{"FAULT_SHORT_READS", "1"}, {"FAULT_READ_ERRNO", std::to_string(error)},
		    {"FAULT_READ_FAILS_AFTER", "1"}});
	};
	const std::string gone = "gone.errno" + std::to_string(ENOTCONN);
	// The start-up check finds that the careful open cannot reopen a
	// file for reading, and names are opened as they stand.
	const auto no_reopen = with_faults({{"FAULT_REOPEN_ERRNO", std::to_string(EACCES)}});
	check_messages({
		{"out of memory", {}, "a.txt x.statfail b.doc", stat_fails(ENOMEM), "a.txt\n",
		    "x.statfail: Cannot allocate memory", 1},
		{"too big for the build's types", {}, "a.txt x.statfail b.doc", stat_fails(EOVERFLOW),
		    "a.txt\n", "x.statfail: Value too large for defined data type", 1},
		{"server gone", {}, "a.txt c.htm b.doc README", gone_after_two(ENOTCONN), "a.txt\nc.htm\n",
		    "b.doc: Transport endpoint is not connected", 1},
		{"server timed out", {}, "a.txt x.statfail b.doc", stat_fails(ETIMEDOUT), "a.txt\n",
		    "x.statfail: Connection timed out", 1},
		{"device failed", {}, "a.txt x.statfail b.doc", stat_fails(EIO), "a.txt\nb.doc\n",
		    "x.statfail: Input/output error", 1},
		{"device failed for two names", {}, "a.txt c.htm b.doc README", gone_after_two(EIO),
		    "a.txt\nc.htm\n", "b.doc: Input/output error\n1 more name could not be read", 1},
		{"device failed for the rest", {}, "a.txt c.htm b.doc README mz missing",
		    gone_after_two(ESTALE), "a.txt\nc.htm\n",
		    "b.doc: Stale file handle\n3 more names could not be read", 1},
		{"no such file", {}, "a.txt x.statfail b.doc", stat_fails(ENOENT), "a.txt\nb.doc\n", "", 0},
		// No folder's permissions explain it.
		{"access refused", {}, "a.txt x.statfail b.doc", stat_fails(EACCES), "a.txt\nb.doc\n",
		    "x.statfail: Permission denied (its folders' permissions allow looking it up: a sandbox or "
		    "security policy refused it)", 1},
		{"interrupted", {}, "x.statfail b.doc", stat_fails(EINTR, true), "x.statfail\nb.doc\n", "", 0},
		{"one byte a read", {}, "elf el mz empty a.txt", short_reads, "el\nempty\na.txt\n", "", 0},
		{"one byte, then a read that fails", {}, "elf", byte_then(EIO), "", "elf: Input/output error", 1},
		// A file system that cannot know a size says 0.
		{"one byte a read, of files said to be empty", {}, "elf el mz empty a.txt", [=] {
			short_reads();
			setenv("FAULT_SIZE_ZERO", "1", 1);
		}, "el\nempty\na.txt\n", "", 0},
		{"interrupted again and again", {}, "a.txt x.statfail b.doc", stat_fails(EINTR), "a.txt\nb.doc\n",
		    "x.statfail: Interrupted system call", 1},
		{"a read that a file of /proc refuses", {}, "/proc/self/pagemap a.txt", {}, "a.txt\n",
		    "/proc/self/pagemap: Invalid argument", 1},
		// An error the program has no word for is the device's.
		{"an error of no known kind", {}, "a.txt x.statfail b.doc", stat_fails(EBADMSG), "a.txt\nb.doc\n",
		    "x.statfail: Bad message", 1},
		{"names that could not be read, then a server gone", {},
		    "a.txt x.statfail x.statfail " + gone + " b.doc", stat_fails(EIO), "a.txt\n",
		    "x.statfail: Input/output error\n1 more name could not be read\n" + gone +
			": Transport endpoint is not connected", 1},
		{"a real read that fails", {}, "/proc/self/mem a.txt", {}, "a.txt\n",
		    "/proc/self/mem: Input/output error", 1},
		{"a sandbox that refuses reopening", {}, "link-file link-dir/inner.txt a.txt", no_reopen,
		    "link-file\nlink-dir/inner.txt\na.txt\n", "", 0},
	});
	// Short of descriptors under a directory held for a link, the run
	// lets go of what it holds and looks again.
	if (!have_openat2())
		return;
	put_file(tree + "/dir/x.statfail", "text\n");
	// The last name ended, so that it comes before the wait for more
	// input, which lets go of what is held.
	const std::string names = "link-dir/inner.txt link-dir/x.statfail\n";
	check_messages({
		{"no descriptor to spare, once, under a held directory", {}, names, stat_fails(EMFILE, true),
		    "link-dir/inner.txt\nlink-dir/x.statfail\n", "", 0},
		{"none in the system, once, under a held directory", {}, names, stat_fails(ENFILE, true),
		    "link-dir/inner.txt\nlink-dir/x.statfail\n", "", 0},
	});
}

// Every errno of each kind, on a status check and on a read: what is
// about the file drops the name in silence; what is about its device, or
// any error of a read of a file that opened, drops it and is said, with
// status 1; what is about the run ends it at that name.
TEST(CliSpecial, EachErrorOfAStatusCheckAndARead)
{
	if (windows())
		GTEST_SKIP() << "the fault shim is preloaded into Linux programs";
	const made_here made{tree + "/x.statfail"};
	put_file(tree + "/x.statfail", "text\n");
	// EACCES of a status check is weighed against the folders'
	// permissions, which allow it here ("access refused" in
	// FileSystemErrors); of a read, sandbox.bats has it.
	// One error of each treatment; error_class_test.cpp has every error
	// by the situation that gives it. EPERM is said of a status check,
	// EINTR once it comes again and again.
	const std::vector<int> dropped_silently = {ENOENT};
	const std::vector<int> unread = {EIO, EPROTO, EPERM, EAGAIN, EINTR};
	const std::vector<int> run_ends = {ENOMEM, ENOTCONN};
	enum class follows { silent, said, ends };
	std::vector<std::pair<int, follows>> errors;
	for (int e : dropped_silently)
		errors.push_back({e, follows::silent});
	for (int e : unread)
		errors.push_back({e, follows::said});
	for (int e : run_ends)
		errors.push_back({e, follows::ends});
	std::vector<std::string> titles;
	for (const char *call : {"status check", "read"})
		for (const auto &[error, then] : errors)
			titles.push_back(call + ", errno "s + std::to_string(error));
	std::vector<message_case> cases;
	std::size_t t = 0;
	for (const bool read : {false, true})
		for (auto [error, then] : errors) {
			// A read of a file that opened never finds it is not there.
			if (read && then == follows::silent)
				then = follows::said;
			const std::string line = "x.statfail: "s + std::strerror(error);
			// Reads fail from the second name on.
			const std::string count = read ? "\n1 more name could not be read" : "";
			cases.push_back({titles[t++].c_str(), {}, "a.txt x.statfail b.doc",
			    with_faults({{read ? "FAULT_READ_ERRNO" : "FAULT_ERRNO", std::to_string(error)},
				{"FAULT_READ_FAILS_AFTER", "1"}}), then == follows::ends || read ? "a.txt\n" : "a.txt\nb.doc\n",
			    then == follows::silent ? "" : then == follows::said ? line + count : line,
			    then == follows::silent ? 0 : 1});
		}
	check_messages(cases);
}

// Every name or word in a message is shown on one line, with control
// bytes (DEL and line feed among them) as "?" and the bytes of UTF-8
// as they are.
TEST(CliSpecial, NamesInMessages)
{
	if (windows())
		GTEST_SKIP() << "the fault shim is preloaded into Linux programs";
	const auto stat_fails = [](int error) {
		return with_faults({{"FAULT_ERRNO", std::to_string(error)}});
	};
	const made_here made{tree + "/dot\x1B\xC3\xA9"};
	put_file(tree + "/dot\x1B\xC3\xA9", ".txt");
	check_messages({
		{"a run that ends", {}, "caf\xC3\xA9\x7F\x1B.statfail", stat_fails(ENOMEM), "",
		    "caf\xC3\xA9??.statfail: Cannot allocate memory", 1},
		{"a line feed in a name", {}, "a\nb.statfail"s, stat_fails(ENOMEM), "",
		    "a?b.statfail: Cannot allocate memory", 1, "", names_by::nuls},
		{"a file that could not be read", {}, "caf\xC3\xA9\x1B.statfail", stat_fails(EIO), "",
		    "caf\xC3\xA9?.statfail: Input/output error", 1},
		{"an @file that cannot be read", {"@caf\xC3\xA9\x7F\x1B[1m"}, "a.txt", {}, "",
		    "@caf\xC3\xA9??[1m: No such file or directory", 2},
		{"an argument that never matches", {"caf\xC3\xA9\x7F.x"}, "a.txt", {}, "a.txt\n",
		    "caf\xC3\xA9?.x: extensions name files to drop, written without a dot; this one matches no name", 0},
		// The suggestion in the note, and a mark that ends a line.
		{"a suggestion with bidirectional controls", {".t\xE2\x80\xAExt\xE2\x81\xA6"}, "a.txt", {},
		    "a.txt\n", ".t?xt?: extensions name files to drop, written without a dot (t?xt?); this one "
		    "matches no name", 0},
		{"marks of direction and of a line's end", {}, "l\xE2\x80\x8Er\xE2\x80\x8F"
		    "a\xD8\x9Cs\xE2\x80\xA8p\xE2\x80\xA9.statfail", stat_fails(ENOMEM), "",
		    "l?r?a?s?p?.statfail: Cannot allocate memory", 1},
		{"C1 controls, in UTF-8 and alone", {}, "csi\xC2\x9B" "1m\x9B" "2m.statfail", stat_fails(ENOMEM),
		    "", "csi?1m?2m.statfail: Cannot allocate memory", 1},
		{"a long name", {}, std::string(300, 'n') + ".statfail", stat_fails(ENOMEM), "",
		    std::string(240, 'n') + "... (309 bytes): Cannot allocate memory", 1},
		{"a word of an @file", {"@dot\x1B\xC3\xA9"}, "a.txt", {}, "a.txt\n",
		    "@dot?\xC3\xA9: .txt: extensions name files to drop, written without a dot (txt); this one matches no name", 0},
	});
}

// A run held to n descriptors, 0, 1 and 2 among them.
std::function<void()> descriptors(rlim_t n)
{
	return [n] {
		for (int fd = 3; fd < 64; fd++)
			close(fd);
		rlimit lim{n, n};
		setrlimit(RLIMIT_NOFILE, &lim);
	};
}

// The careful open's check at the start needs two descriptors, and
// gives them back: with one the run ends before any name is read, with
// two a name through a link, or after an @file, still passes.
TEST(CliSpecial, TwoDescriptorsToSpare)
{
	if (windows())
		GTEST_SKIP() << "the limit is set in a Linux child";
	if (emulated())
		GTEST_SKIP() << "the script that starts the program needs descriptors of its own";
	check_messages({
		{"one descriptor to spare", {}, "a.txt b.doc", descriptors(4), "",
		    "cannot open files: Too many open files", 1},
		{"two, for a name through a link", {}, "link-file link-dir/inner.txt", descriptors(5),
		    "link-file\nlink-dir/inner.txt\n", "", 0},
		{"two, after an @file", {"@resp"}, "a.txt c.htm link-wild/htm", descriptors(5),
		    "c.htm\nlink-wild/htm\n", "", 0},
	});
}

// The file of a name that passed its status check, but whose open or
// read failed for want of descriptors or memory, was not looked at: the
// run ends there, with what was accepted before it written.
// No descriptor is kept past the name it was opened for, nor past the
// directory part it was held for: a run in a few descriptors handles any
// number of names.
TEST(CliSpecial, NoDescriptorKept)
{
	if (windows())
		GTEST_SKIP() << "the limit is set in a Linux child";
	const auto alternating = [](const char *a, const char *b) {
		std::string s;
		for (int i = 0; i < 20; i++)
			s += a + "\n"s + b + "\n";
		return s;
	};
	// Ten linked directories, more than the run holds at once, twice
	// over, in 8 descriptors: fewer than the prefixes it would hold.
	std::string ten;
	made_here made{};
	for (int i = 0; i < 10; i++) {
		const std::string link = "many-link" + std::to_string(i);
		made.paths.push_back(tree + "/" + link);
		ASSERT_EQ(symlink("dir", (tree + "/" + link).c_str()), 0);
		ten += link + "/inner.txt\n";
	}
	std::vector<message_case> cases = {
		// More linked directories than are held at once, again and again.
		{"fifty names under ten linked directories in 16 descriptors", {}, ten + ten + ten + ten + ten,
		    descriptors(16), ten + ten + ten + ten + ten, "", 0},
		{"40 names alternating between two linked directories in 16 descriptors", {},
		    alternating("link-dir/inner.txt", "link-wild/htm"), descriptors(16),
		    alternating("link-dir/inner.txt", "link-wild/htm"), "", 0},
		// 16 descriptors are plenty for any number of names, links or not:
		// one that were never closed would run out.
		{"50 names through a link in 16 descriptors", {}, [] {
			std::string names;
			for (int i = 0; i < 50; i++)
				names += "link-dir/inner.txt link-file ";
			return names;
		}(), descriptors(16), [] {
			std::string out;
			for (int i = 0; i < 50; i++)
				out += "link-dir/inner.txt\nlink-file\n";
			return out;
		}(), "", 0},
		// /proc/self/fd/N with N of two digits.
		{"descriptors 3 to 9 in use", {}, "link-file link-dir/inner.txt a.txt", [] {
			for (int fd = 3; fd < 10; fd++)
				dup2(2, fd);
		}, "link-file\nlink-dir/inner.txt\na.txt\n", "", 0},
	};
	// The script that starts an emulated program needs descriptors of
	// its own.
	if (!emulated())
		cases.push_back({"names under ten linked directories in 8 descriptors", {}, ten + ten,
		    descriptors(8), ten + ten, "", 0});
	check_messages(cases);
}

// A run that loses its descriptors part way says so at the first name
// it cannot look at, after handing on those it could.
TEST(CliSpecial, DescriptorsGoneMidRun)
{
	if (windows())
		GTEST_SKIP() << "prlimit is for Linux programs";
	for (const filter *f : {&plainsift, &plainsift0}) {
		result r = in_two_parts(*f, "a.txt\n", [](pid_t pid) {
			rlimit lim{3, 3};
			EXPECT_EQ(prlimit(pid, RLIMIT_NOFILE, &lim, nullptr), 0) << std::strerror(errno);
		}, "b.doc\nc.htm\n", [] {
			// LeakSanitizer's check at exit would need descriptors too.
			setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
		});
		EXPECT_EQ(r.out, "") << f->name;
		EXPECT_EQ(r.err, f->name + ": b.doc: Too many open files\n"s);
		EXPECT_EQ(r.status, 1) << f->name;
	}
}

// Only the end of input ends a name: a read that fails mid-name leaves
// a piece, "notes" here, which names another file.
TEST(CliSpecial, ReadErrorAfterPartOfAName)
{
	if (windows())
		GTEST_SKIP() << "the fault shim is preloaded into Linux programs";
	check_messages({
		{"in a name", {}, "a.txt notes.txt b.doc", input_fails_after(11), "a.txt\n",
		    "read error: Input/output error", 1},
		{"after a separator", {}, "a.txt b.doc", input_fails_after(6), "a.txt\n",
		    "read error: Input/output error", 1},
	});
}

// A list of the other kind yields nothing, so the program says why,
// once, and goes on as before.
TEST(CliSpecial, ListOfTheOtherKind)
{
	std::string lines_of_names;
	for (int i = 0; i < 30000; i++)
		lines_of_names += "a.txt\n";	// 180,000 bytes: more than a block
	const std::string nul_late = lines_of_names + "\0b.doc"s;
	std::string lines_block = lines_of_names.substr(0, 128 * 1024 - 1) + "\n";	// one block
	const std::string nul_hint = "input holds NUL bytes; for NUL-separated names use plainsift0";
	const std::string line_hint = "no NUL byte in the input; for names one a line use plainsift";
	const std::string utf16_hint =
	    "input looks like UTF-16; convert it first: iconv -f UTF-16 -t UTF-8";
	const std::string utf16le_hint =
	    "input looks like UTF-16LE; convert it first: iconv -f UTF-16LE -t UTF-8";
	std::string nul_block;
	while (nul_block.size() < 128 * 1024)
		nul_block += "a.txt\0"s;
	nul_block.resize(128 * 1024 - 1);
	nul_block += '\0';
	std::string utf16;
	for (char c : "a.txt\nb.doc\n"s)
		utf16 += std::string{c, '\0'};	// little-endian
	// As ls lists them: a name with blanks, cut into pieces that are no
	// files, and one whose piece is a file.
	// tab\there.txt is the tree's own.
	const made_here made{tree + "/my report.txt", tree + "/old notes 2.txt", tree + "/elf", tree + "/elf blank"};
	put_file(tree + "/my report.txt", "text\n");
	put_file(tree + "/old notes 2.txt", "text\n");
	put_file(tree + "/elf", "\x7F" "ELF");
	put_file(tree + "/elf blank", "text\n");
	const std::string blanks_hint = "names may hold blanks here; for such names use find -print0 | plainsift0";
	check_messages({
		{"names with blanks, one a line", {}, "README\nmy report.txt\nold notes 2.txt\nnotes 1.txt\n", {},
		    "README\nnotes\nnotes\n1.txt\n", blanks_hint, 0, "", names_by::blanks},
		{"names that are no files, two on a line", {}, "README\nmissing a.txt\nmissing\n", {},
		    "README\na.txt\n", "", 0, "", names_by::blanks},
		// Two words joined to the first; a tab joins as a space does;
		// only a name that is not there is tried, not one dropped as
		// binary.
		{"a name of three words", {}, "old notes 2.txt\n", {}, "notes\n", blanks_hint, 0, "",
		    names_by::blanks},
		// Windows names hold no tab.
		{"a name with a tab", {}, "tab\there.txt\n", {}, "", blanks_hint, 0, "", names_by::blanks,
		    on::posix},
		{"a binary file whose name and the next word name a file", {}, "elf blank\n", {}, "", "", 0,
		    "", names_by::blanks},
		{"a name with a blank in a CR LF list", {}, "README\r\nmy report.txt\r\n", {}, "README\n",
		    blanks_hint, 0, "", names_by::blanks},
		{"NUL-separated names", {}, "a.txt\0b.doc\0"s, {}, "", nul_hint, 1, "", names_by::blanks},
		{"a NUL byte among names", {}, "a.txt\0.exe b.doc \0 README a.txt\0x"s, {},
		    "b.doc\nREADME\n", nul_hint, 0, "", names_by::blanks},
		{"NUL bytes in a run too long to be a name", {}, padded_name(3000) + "\0"s + padded_name(3000),
		    {}, "", nul_hint, 1, "", names_by::blanks},
		{"names one a line", {}, "a.txt\nb.doc\n", {}, "", line_hint, 1, "", names_by::nuls},
		{"names one a line, many blocks", {}, lines_of_names, {}, "", line_hint, 1, "",
		    names_by::nuls},
		// Told as soon as 4096 bytes have come, as a stream would be.
		{"a NUL byte only after the first block", {}, nul_late, {}, "b.doc\0"s, line_hint, 0, "",
		    names_by::nuls},
		{"one name, nothing after it", {}, "a.txt", {}, "a.txt\0"s, "", 0, "", names_by::nuls},
		{"a line feed in a name that passes", {}, "line\nfeed.txt", {}, "line\nfeed.txt\0"s, "", 0,
		    "", names_by::nuls, on::posix},
		{"names one a line, the last block with no line feed", {}, lines_block + std::string(5000, 'x'),
		    {}, "", line_hint, 1, "", names_by::nuls},
		{"lines with no NUL byte after the first block", {}, "a.txt\0"s + lines_of_names, {},
		    "a.txt\0"s, "a.txt?a.txt?a.txt?a.txt?... (180,000 bytes): a name too long to look at", 1, "",
		    names_by::nuls},
		{"a read error, and no NUL byte before it", {}, "a.txt\nb.doc\n", input_fails_after(6), "",
		    "read error: Input/output error", 1, "", names_by::nuls, on::posix},
		{"UTF-16 names one a line", {}, utf16, {}, "", utf16le_hint, 1, "", names_by::same},
		{"UTF-16 with a byte order mark", {}, "\xFF\xFE" + utf16, {}, "", utf16_hint, 1, "",
		    names_by::same},
		// A NUL byte in every second place, but no line feed.
		{"names of one letter", {}, "m\0m\0"s, {}, "m\0m\0"s, "", 0, "", names_by::nuls},
		// Only the first block is looked at.
		{"UTF-16 after the first block", {}, nul_block + utf16, {}, nul_block.substr(0, 21845 * 6),
		    "", 0, "",
		    names_by::nuls},
	});
}

// A response file from a pipe is read to its end, in as many reads as
// it comes in: a byte order mark split between two is still one, and
// UTF-16's is told however the reads fall.
TEST(CliSpecial, ResponseFileFromPipe)
{
	const std::vector<std::string> parts[] = {{"txt doc"}, {"\xEF", "\xBB\xBFtxt\ndoc"},
	    {"\xFF", "\xFEt\0x\0t\0"s}, {"p", "\0n\0g\0"s}};
	for (const std::vector<std::string> &words : parts) {
		int p[2];
		ASSERT_EQ(pipe(p), 0);
		pid_t writer = fork();
		if (writer == 0) {
			for (const std::string &part : words) {
				(void)!write(p[1], part.data(), part.size());
				usleep(200000);
			}
			_exit(0);
		}
		close(p[1]);
		const std::string arg = "@/dev/fd/" + std::to_string(p[0]);
		result r = run({arg}, "a.txt b.doc c.htm");
		close(p[0]);
		status_of(writer);
		const std::string what = std::to_string(words.size()) + " parts: " + words[0];
		if (words[0] == "\xFF" || words[0] == "p") {
			EXPECT_EQ(r.out, "") << what;
			EXPECT_EQ(r.err, "plainsift: " + arg + ": looks like UTF-16" + (words[0] == "p" ? "LE" : "") +
			    "; convert it first: iconv -f UTF-16" + (words[0] == "p" ? "LE" : "") + " -t UTF-8\n")
			    << what;
			EXPECT_EQ(r.status, 2) << what;
			continue;
		}
		expect_clean(r, "c.htm\n", what);
	}
}

// Each accepted name is handed on once its input has arrived, while the
// program still waits for more.
TEST(CliSpecial, PassesNamesOnWithoutWaitingForEndOfInput)
{
	for (const filter *f : {&plainsift, &plainsift0}) {
		int in[2], out[2];
		ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
		ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
		pid_t pid = start(*f, {}, in[0], out[1], -1);
		close(in[0]);
		close(out[1]);
		auto send = [&](const std::string &text) {
			const std::string bytes = ended_by(*f, text);
			ASSERT_EQ(write(in[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
		};

		send("mz\na.txt\n");
		ASSERT_TRUE(wait_readable(out[0])) << f->name << ": no output while input stays open";
		EXPECT_EQ(read_some(out[0]), ended_by(*f, "a.txt\n"));

		send("b.d");
		send("oc\nREADME");
		ASSERT_TRUE(wait_readable(out[0]));
		EXPECT_EQ(read_some(out[0]), ended_by(*f, "b.doc\n"));

		close(in[1]);
		ASSERT_TRUE(wait_readable(out[0]));
		EXPECT_EQ(read_some(out[0]), ended_by(*f, "README\n"));
		EXPECT_EQ(status_of(pid), 0);
		close(out[0]);
	}
}

// A start-up step that holds the run to bytes of address space.
std::function<void()> address_space_of(rlim_t bytes)
{
	return [bytes] {
		rlimit lim{bytes, bytes};
		setrlimit(RLIMIT_AS, &lim);
	};
}

// However long a token is, memory stays bounded: a run without a
// separator four times the size of the address space the program is
// held to goes through it.
TEST(CliSpecial, HugeTokenInBoundedMemory)
{
#ifdef PLAINSIFT_SANITIZED
	GTEST_SKIP() << "sanitizers reserve more address space than the limit";
#endif
#ifdef PLAINSIFT_QEMU_USER
	GTEST_SKIP() << "the limit would hold the emulator too, which needs room of its own";
#endif
	const std::string chunk(1 << 20, 'x');
	// 256 MiB of one name on standard input, or 64 MiB of one word in a
	// response file, each in a run held to 64 MiB of address space.
	for (const bool in_words : {false, true}) {
		int in[2], words[2];
		ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
		// Only the read end is the program's.
		ASSERT_EQ(pipe2(words, O_CLOEXEC), 0);
		fcntl(words[0], F_SETFD, 0);
		const std::string out = io + "/stdout", err = io + "/stderr";
		int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
		int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
		const std::vector<std::string> args = {"@/dev/fd/" + std::to_string(words[0])};
		pid_t pid = start(plainsift, in_words ? args : std::vector<std::string>{}, in[0], out_fd,
		    err_fd, address_space_of(64u << 20));
		close(in[0]);
		close(words[0]);
		close(out_fd);
		close(err_fd);
		signal(SIGPIPE, SIG_IGN);
		const int to = in_words ? words[1] : in[1];
		const std::string first = in_words ? "txt " : "a.txt ";
		bool written = write(to, first.data(), first.size()) == static_cast<ssize_t>(first.size());
		for (int i = 0; i < (in_words ? 64 : 256) && written; i++)
			written = write(to, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size());
		written = written && write(to, " doc", 4) == 4;
		close(words[1]);
		written = written && write(in[1], "a.txt b.doc c.htm", 17) == 17;
		close(in[1]);
		signal(SIGPIPE, SIG_DFL);
		EXPECT_TRUE(written);
		// A name too long to look at is said, and makes the status 1.
		EXPECT_EQ(status_of(pid), in_words ? 0 : 1) << get_file(err);
		if (in_words) {
			EXPECT_EQ(get_file(out), "c.htm\n");
			EXPECT_EQ(get_file(err), "plainsift: @/dev/fd/" + std::to_string(words[0]) + ": " +
			    std::string(24, 'x') + "... (67,108,864 bytes): an extension is no longer than a "
			    "name, so this matches no name\n");
		} else {
			EXPECT_EQ(get_file(out), "a.txt\nb.doc\nc.htm\n");
			EXPECT_EQ(get_file(err), "plainsift: " + std::string(24, 'x') +
			    "... (268,435,456 bytes): a name too long to look at\n");
		}
	}
}


// A name that changes between its status check and its open: removed,
// it cannot be opened; replaced by a directory, it opens but cannot be
// read; either way it is dropped. Replaced by a FIFO in its own place,
// it is opened without blocking, and with no writer it reads as an
// empty file.
TEST(CliSpecial, FileChangesAfterStatusCheck)
{
	struct change_case {
		const char *name;
		mode_t becomes;
		bool passes;
	};
	const change_case cases[] = {
		{"gone.vanish", 0, false},
		{"swapped.todir", S_IFDIR, false},
		{"swapped.tofifo", S_IFIFO, true},
	};
	for (const change_case &c : cases) {
		const std::string path = tree + "/" + c.name;
		const made_here made{path};
		put_file(path, "text\n");
		result r = run({}, c.name + " a.txt"s, preload_faults);
		struct stat st;
		EXPECT_TRUE(c.becomes ? stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == c.becomes
				      : stat(path.c_str(), &st) != 0)
		    << "the preloaded stat did not run for " << c.name;
		expect_clean(r, (c.passes ? c.name + "\n"s : "") + "a.txt\n", c.name);
	}
}

// The descriptor of a leased file, in the child that holds the lease.
int leased_fd = -1;

// A file under a write lease, as Samba and the NFS server take them on
// text files, is waited for while its holder lets go, and then read;
// where the program cannot wait safely, it is dropped with a line and
// status 1, as a file that could not be read.
TEST(CliSpecial, LeasedFile)
{
	if (windows())
		GTEST_SKIP() << "leases are Linux's";
	if (!have_openat2())
		GTEST_SKIP() << "no openat2 here, so the program cannot wait for a lease";
	const std::string path = tree + "/dir/leased.txt";
	put_file(path, "text\n");
	int ready[2];
	ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
	// Takes a lease, says so, and lets go when it is asked to; again and
	// again, for each run. A lease is refused while another process has
	// the file open, as the run before may still have for a moment: then
	// it tries again, for 10 s at most, before it says it cannot.
	pid_t holder = fork();
	if (holder == 0) {
		signal(SIGIO, [](int) { fcntl(leased_fd, F_SETLEASE, F_UNLCK); });
		for (;;) {
			leased_fd = open(path.c_str(), O_RDONLY);
			bool leased = false;
			for (int tries = 0; tries < 10000; tries++) {
				if ((leased = fcntl(leased_fd, F_SETLEASE, F_WRLCK) == 0) || errno != EAGAIN)
					break;
				usleep(1000);
			}
			(void)!write(ready[1], leased ? "y" : "n", 1);
			while (fcntl(leased_fd, F_GETLEASE) == F_WRLCK)
				usleep(1000);
			close(leased_fd);
		}
	}
	close(ready[1]);
	const auto leased = [&] {
		char c = 0;
		return read(ready[0], &c, 1) == 1 && c == 'y';
	};
	const auto let_go = [&] {
		kill(holder, SIGKILL);
		status_of(holder);
		close(ready[0]);
		unlink(path.c_str());
	};
	if (!leased()) {
		let_go();
		GTEST_SKIP() << "no lease can be taken on a file here";
	}
	// Waited for, by name and in a directory held for a link to it.
	bool first = true;
	for (const std::string name : {"dir/leased.txt", "link-dir/leased.txt"}) {
		if (!first && !leased()) {
			let_go();
			FAIL() << "the lease could not be taken again for " << name;
		}
		first = false;
		expect_clean(run({}, name + " a.txt"), name + "\na.txt\n", "waited for: " + name);
	}
	// Without openat2 a blocking open by name could hang on a FIFO
	// swapped in, so the name is dropped instead, and said.
	if (!leased()) {
		let_go();
		FAIL() << "the lease could not be taken again for the as-named run";
	}
	if (std::system("strace -o /dev/null true 2>/dev/null") != 0) {
		let_go();
		GTEST_SKIP() << "strace cannot run here, so the as-named run, which it makes, is left out";
	}
	result r = run({}, "dir/leased.txt a.txt", [] {
		// LeakSanitizer cannot work under ptrace.
		setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
		execlp("strace", "strace", "-o", "/dev/null", "-e", "inject=openat2:error=ENOSYS",
		    program(), nullptr);
		_exit(127);
	});
	EXPECT_EQ(r.out, "a.txt\n");
	EXPECT_EQ(r.err, "plainsift: dir/leased.txt: the file is leased, and cannot be waited for here; "
	    "dropped\n");
	EXPECT_EQ(r.status, 1);
	let_go();
}

// plainsift's hint comes while the input is still open: a stream may
// never end.
TEST(CliSpecial, HintBeforeEndOfInput)
{
	// plainsift0 waits for 4096 bytes of lines with nothing accepted:
	// exactly that, in one write or written a few bytes at a time.
	std::string lines;
	while (lines.size() < 4096)
		lines += "mz\n";
	lines.resize(4095);
	lines += '\n';
	const struct {
		const filter *f;
		std::string input;
		std::size_t piece;	// bytes a write
	} cases[] = {
		{&plainsift, "a.txt\0b.doc\n"s, 12},
		{&plainsift0, lines, 4096},
		{&plainsift0, lines + "mz\n" + lines.substr(0, 101), 3},
	};
	for (const auto &c : cases) {
		const std::string what = c.f->name + ", writes of "s + std::to_string(c.piece);
		int in[2], err[2];
		ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
		ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
		pid_t pid = start(*c.f, {}, in[0], -1, err[1]);
		close(in[0]);
		close(err[1]);
		for (std::size_t at = 0; at < c.input.size(); at += c.piece) {
			const std::string piece = c.input.substr(at, c.piece);
			ASSERT_EQ(write(in[1], piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
			if (c.piece < 16)
				usleep(200);
		}
		ASSERT_TRUE(wait_readable(err[0])) << what << ": no hint while input stays open";
		EXPECT_EQ(read_some(err[0]), c.f->end == '\0'
			? "plainsift0: no NUL byte in the input; for names one a line use plainsift\n"
			: "plainsift: input holds NUL bytes; for NUL-separated names use plainsift0\n") << what;
		close(in[1]);
		// Nothing passed: the list was not read as names.
		EXPECT_EQ(status_of(pid), 1) << what;
		close(err[0]);
	}
}

// plainsift0 tells a list of lines by a line feed in any block, not
// only in the last one.
TEST(CliSpecial, LineFeedInAnEarlierBlock)
{
	int in[2], err[2];
	ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
	ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
	int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
	pid_t pid = start(plainsift0, {}, in[0], null, err[1]);
	close(in[0]);
	close(err[1]);
	close(null);
	ASSERT_EQ(write(in[1], "x\n", 2), 2);
	// Once the program has read it, the rest comes in a read of its own.
	int unread = 1;
	for (int i = 0; i < 3000 && unread > 0; i++) {
		usleep(10000);
		ASSERT_EQ(ioctl(in[1], FIONREAD, &unread), 0);
	}
	ASSERT_EQ(unread, 0) << "the program did not read its input";
	usleep(100000);
	ASSERT_EQ(write(in[1], "y", 1), 1);
	close(in[1]);
	EXPECT_EQ(read_all(err[0]), "plainsift0: no NUL byte in the input; for names one a line use plainsift\n");
	EXPECT_EQ(status_of(pid), 1);
	close(err[0]);
}

// Standard input is known by its device and its inode: a FIFO on one
// file system and an @file on another with the same inode number are
// two files, and the @file is read.
TEST(CliSpecial, StandardInputKnownByDeviceAndInode)
{
	if (windows())
		GTEST_SKIP() << "Windows gives no inode numbers";
	if (geteuid() != 0)
		GTEST_SKIP() << "mounting two file systems for the run needs root";
	const std::string a = io + "/fs-a", b = io + "/fs-b";
	const made_here made{a, b};
	ASSERT_EQ(mkdir_p(a), 0);
	ASSERT_EQ(mkdir_p(b), 0);
	result r = run({"@" + b + "/exts"}, "", [&a, &b] {
		// In a mount namespace of the run's own: a fresh tmpfs on each,
		// whose first files have the same inode number.
		if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
		    mount("a", a.c_str(), "tmpfs", 0, nullptr) != 0 || mount("b", b.c_str(), "tmpfs", 0, nullptr) != 0)
			_exit(124);
		const std::string fifo = a + "/fifo", exts = b + "/exts";
		struct stat fs, es;
		if (mkfifo(fifo.c_str(), 0600) != 0)
			_exit(124);
		put_file(exts, "png\n");
		if (stat(fifo.c_str(), &fs) != 0 || stat(exts.c_str(), &es) != 0 || fs.st_ino != es.st_ino)
			_exit(123);
		if (fork() == 0) {
			const int w = open(fifo.c_str(), O_WRONLY);
			(void)!write(w, "x.png a.txt\n", 12);
			_exit(0);
		}
		const int in = open(fifo.c_str(), O_RDONLY);
		if (in < 0 || dup2(in, 0) != 0)
			_exit(124);
	});
	if (r.status == 124)
		GTEST_SKIP() << "no mount namespace with two file systems could be made here";
	if (r.status == 123)
		GTEST_SKIP() << "the two file systems gave their first files different inode numbers";
	expect_clean(r, "a.txt\n");
}

// Opened as named, without openat2, a terminal swapped in after the
// status check is opened without blocking and fails its read: no file
// to read, so a silent drop, as a directory swapped in is.
TEST(CliSpecial, TerminalSwappedInWhenOpenedAsNamed)
{
	if (windows())
		GTEST_SKIP() << "the fault shim is preloaded into Linux programs";
#ifdef PLAINSIFT_QEMU_USER
	GTEST_SKIP() << "strace would trace the emulator";
#endif
	if (std::system("strace -o /dev/null true 2>/dev/null") != 0)
		GTEST_SKIP() << "strace cannot run here, and it refuses openat2 for this run";
	const made_here made{tree + "/t.swap"};
	put_file(tree + "/t.swap", "text\n");
	result r = run({}, "t.swap a.txt", [] {
		setenv("ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0", 1);
		setenv("FAULT_SWAP_TARGET", "/dev/ptmx", 1);
		// The shim for the program, not for strace, nor for a wrapper
		// that starts it.
		const std::string preload = std::string(PRELOAD_VARIABLE) + "=" + FAULT_SHIM;
		execlp("strace", "strace", "-o", "/dev/null", "-E", preload.c_str(), "-e",
		    "inject=openat2:error=ENOSYS", program(), nullptr);
		_exit(127);
	});
	struct stat st;
	ASSERT_EQ(lstat((tree + "/t.swap").c_str(), &st), 0);
	EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the preloaded stat did not run";
	expect_clean(r, "a.txt\n");
}

// A name that passes its status check as a regular file and is then
// swapped for a symbolic link, in its own place or behind a linked
// directory, is never followed to anything but a regular file.
TEST(CliSpecial, LinkSwappedInAfterStatusCheck)
{
	if (!have_openat2())
		GTEST_SKIP() << "no openat2 here (the qemu-user of Debian 12 lacks it), so the program "
				"opens names as they stand, as its manual says";
	waiting_writer w(io + "/swap-fifo");
	struct swap_case {
		std::string target;
		bool passes;
	};
	const swap_case cases[] = {
		{w.fifo, false},
		{"/dev/zero", false},
		{tree + "/a.txt", true},
	};
	const made_here made{tree + "/dir/sub", tree + "/x.swap", tree + "/dir/x.swap"};
	ASSERT_EQ(mkdir_p(tree + "/dir/sub"), 0);
	for (const filter *f : {&plainsift, &plainsift0})
		for (const char *name : {"x.swap", "link-dir/x.swap", "link-dir/sub/x.swap"})
			for (const swap_case &c : cases) {
				put_file(tree + "/" + name, "text\n");
				result r = run(*f, {}, ended_by(*f, name + "\n"s),
				    with_faults({{"FAULT_SWAP_TARGET", c.target}}));
				const std::string what = f->name + ": "s + name + " swapped for a link to " + c.target;
				struct stat st;
				EXPECT_EQ(lstat((tree + "/" + name).c_str(), &st), 0) << what;
				EXPECT_TRUE(S_ISLNK(st.st_mode)) << what << ": the preloaded stat did not run";
				expect_clean(r, c.passes ? ended_by(*f, name + "\n"s) : "", what);
				unlink((tree + "/" + name).c_str());
			}
	EXPECT_FALSE(w.has_woken()) << "the FIFO's writer was woken";
}

// A link to a directory on a name's way, pointed elsewhere after its
// status check, at a folder where the name is a FIFO with a waiting
// writer or a link to a device: the open goes through the directory that
// is checked, so nothing but a regular file is opened.
TEST(CliSpecial, DirectoryLinkRepointedAfterStatusCheck)
{
	if (!have_openat2())
		GTEST_SKIP() << "no openat2 here, so the program opens names as they stand";
	// The name under the link, right under it and two levels down; in
	// each target a FIFO with a writer waiting, or a link to /dev/zero.
	const std::vector<std::string> under = {"x.redir", "sub/deeper/x.redir"};
	const made_here made{tree + "/dir-a", tree + "/dir-other", io + "/dir-fifo", io + "/dir-dev",
	    tree + "/linke", tree + "/linkd"};
	for (const char *dir : {"/dir-a/sub/deeper", "/dir-other"})
		ASSERT_EQ(mkdir_p(tree + dir), 0);
	for (const char *dir : {"/dir-fifo/sub/deeper", "/dir-dev/sub/deeper"})
		ASSERT_EQ(mkdir_p(io + dir), 0);
	put_file(tree + "/dir-other/e.txt", "text\n");
	ASSERT_EQ(symlink("dir-other", (tree + "/linke").c_str()), 0);
	std::vector<std::unique_ptr<waiting_writer>> writers;
	for (const std::string &name : under) {
		put_file(tree + "/dir-a/" + name, "text\n");
		ASSERT_EQ(symlink("/dev/zero", (io + "/dir-dev/" + name).c_str()), 0);
		writers.push_back(std::make_unique<waiting_writer>(io + "/dir-fifo/" + name));
	}
	const std::string link = tree + "/linkd";
	for (const filter *f : {&plainsift, &plainsift0})
		for (const std::string &name : under)
			for (const std::string &target : {io + "/dir-fifo", io + "/dir-dev"})
				for (const bool two_held : {false, true}) {
					unlink(link.c_str());
					ASSERT_EQ(symlink("dir-a", link.c_str()), 0);
					// With another prefix held before it.
					const std::string before = two_held ? "linke/e.txt\n" : "";
					result r = run(*f, {}, ended_by(*f, before + "linkd/" + name + "\n"),
					    with_faults({{"FAULT_REPOINT_LINK", link}, {"FAULT_REPOINT_TARGET", target}}));
					const std::string what = f->name + ": linkd/"s + name + " with linkd pointed at " +
					    target + (two_held ? ", another prefix held" : "");
					char to[4096] = "";
					EXPECT_GT(readlink(link.c_str(), to, sizeof to - 1), 0);
					EXPECT_EQ(to, target) << what << ": the preloaded stat did not run";
					// Nothing is opened through the link swapped in. Alone,
					// the name was checked by name and is looked at again in
					// the folder held then: dropped. Beside a held link, the
					// link is held at once and the name checked there, so the
					// file checked is the one opened: it passes.
					EXPECT_EQ(r.out, ended_by(*f, before + (two_held ? "linkd/" + name + "\n" : ""))) << what;
					EXPECT_EQ(r.err, "") << what;
					EXPECT_EQ(r.status, 0) << what;
				}
	for (auto &w : writers)
		EXPECT_FALSE(w->has_woken()) << "the FIFO's writer was woken: " << w->fifo;
}

// A link re-pointed, or made a folder, while the run waits for more
// names: the names that come after the wait are looked at where it leads
// now. Long after the link was made and changed, the stamp of its folder
// tells; at once, within a tick of the clock of the file system, or of a
// second where it keeps whole seconds, the link's own check does.
TEST(CliSpecial, LinkChangedWhileTheRunWaits)
{
	if (windows())
		GTEST_SKIP() << "names are opened as they stand there";
	const std::string top = tree + "/waits", link = top + "/links/l";
	const made_here made{top};
	for (const char *dir : {"/old", "/new", "/links"})
		ASSERT_EQ(mkdir_p(top + dir), 0);
	put_file(top + "/old/x.txt", "text\n");
	put_file(top + "/new/x.txt", "\x7F" "ELF\2\1");
	const std::string name = "waits/links/l/x.txt";
	enum when { at_once, settled, whole_seconds };
	for (const filter *f : {&plainsift, &plainsift0})
		for (const bool as_folder : {false, true})
			for (const when w : {at_once, settled, whole_seconds}) {
				const std::string what = f->name + ": the link "s + (as_folder ? "made a folder" : "re-pointed") +
				    (w == settled ? ", long after" : w == whole_seconds ? ", at once, in whole seconds" : ", at once");
				remove_tree(link);
				ASSERT_EQ(symlink("../old", link.c_str()), 0);
				if (w == settled)
					usleep(50000);
				int in[2], out[2];
				ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
				ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
				pid_t pid = start(*f, {}, in[0], out[1], -1,
				    w == whole_seconds ? with_faults({{"FAULT_WHOLE_SECONDS", "1"}}) : std::function<void()>());
				close(in[0]);
				close(out[1]);
				const std::string line = ended_by(*f, name + "\n");
				ASSERT_EQ(write(in[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
				std::string first;
				while (first.size() < line.size() && wait_readable(out[0])) {
					const std::string more = read_some(out[0]);
					if (more.empty())
						break;
					first += more;
				}
				EXPECT_EQ(first, line) << what;
				if (as_folder) {
					ASSERT_EQ(unlink(link.c_str()), 0);
					ASSERT_EQ(mkdir(link.c_str(), 0755), 0);
					put_file(link + "/x.txt", "\x7F" "ELF\2\1");
				} else {
					ASSERT_EQ(symlink("../new", (link + ".new").c_str()), 0);
					ASSERT_EQ(rename((link + ".new").c_str(), link.c_str()), 0);
				}
				if (w == settled)
					usleep(50000);
				ASSERT_EQ(write(in[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
				close(in[1]);
				EXPECT_EQ(read_to_end(out[0]), "") << what;
				close(out[0]);
				EXPECT_EQ(status_of(pid), 0) << what;
			}
}

// A directory reached through a link, removed and made again between two
// names of a run: the later name is looked up anew, and passes.
TEST(CliSpecial, DirectoryRemadeBetweenNames)
{
	const std::string real = tree + "/remade-real";
	const made_here made{real, tree + "/remade"};
	ASSERT_EQ(mkdir(real.c_str(), 0755), 0);
	put_file(real + "/first.remake", "text\n");
	ASSERT_EQ(symlink("remade-real", (tree + "/remade").c_str()), 0);
	for (const filter *f : {&plainsift, &plainsift0}) {
		put_file(real + "/second.txt", "before\n");
		const std::string names = ended_by(*f, "remade/first.remake\nremade/second.txt\n");
		result r = run(*f, {}, names, with_faults({{"FAULT_REMAKE_DIR", real},
		    {"FAULT_REMAKE_FILES", "first.remake second.txt"}}));
		expect_clean(r, names, f->name);
		EXPECT_EQ(get_file(real + "/second.txt"), "text\n") << "the preloaded close did not run";
	}
}

// Twenty times over, in a run of 16 descriptors: the directory held
// and let go each time gives its descriptor back.
TEST(CliSpecial, DirectoryRemadeAgainAndAgain)
{
	if (emulated())
		GTEST_SKIP() << "the script that starts the program needs descriptors of its own";
	const std::string real = tree + "/again-real";
	const made_here made{real, tree + "/again"};
	ASSERT_EQ(mkdir(real.c_str(), 0755), 0);
	put_file(real + "/first.remake", "text\n");
	put_file(real + "/second.txt", "text\n");
	ASSERT_EQ(symlink("again-real", (tree + "/again").c_str()), 0);
	std::string names;
	for (int i = 0; i < 20; i++)
		names += "again/first.remake\nagain/second.txt\n";
	const auto limited = descriptors(16);
	const auto faults = with_faults({{"FAULT_REMAKE_DIR", real},
	    {"FAULT_REMAKE_FILES", "first.remake second.txt"}});
	result r = run(plainsift, {}, names, [&] {
		limited();
		faults();
	});
	expect_clean(r, names);
}

// A linked directory held with a link under it, pointed elsewhere: the
// name that shows it is found by name, and the directory is held anew in
// place of the old one, so the names after it are judged where the link
// leads now (outer/w.txt is a program in the old place, text in the new).
TEST(CliSpecial, OuterLinkRepointedUnderANestedOne)
{
	if (!have_openat2())
		GTEST_SKIP() << "no openat2 here, so the program opens names as they stand";
	const made_here made{tree + "/outer-a", tree + "/outer-b", tree + "/outer"};
	for (const char *dir : {"/outer-a/sub", "/outer-b/sub"})
		ASSERT_EQ(mkdir_p(tree + dir), 0);
	for (const char *dir : {"/outer-a/nest", "/outer-b/nest"})
		ASSERT_EQ(symlink("sub", (tree + dir).c_str()), 0);
	put_file(tree + "/outer-a/sub/one.txt", "text\n");
	put_file(tree + "/outer-a/x.redir", "text\n");
	put_file(tree + "/outer-a/w.txt", "\x7F" "ELF");
	put_file(tree + "/outer-b/sub/y.txt", "text\n");
	put_file(tree + "/outer-b/w.txt", "text\n");
	const std::string link = tree + "/outer";
	for (const filter *f : {&plainsift, &plainsift0}) {
		unlink(link.c_str());
		ASSERT_EQ(symlink("outer-a", link.c_str()), 0);
		const std::string names = ended_by(*f, "outer/nest/one.txt\nouter/x.redir\nouter/nest/y.txt\nouter/w.txt\n");
		const auto repoint = with_faults({{"FAULT_REPOINT_LINK", link}, {"FAULT_REPOINT_TARGET", "outer-b"}});
		result r = run(*f, {}, names, repoint);
		expect_clean(r, names, f->name);
		// Under a low limit too, where two prefixes are still held (at 5
		// the open of x.redir finds no descriptor, and looked at again it
		// is gone with the link's old target); the script that starts a
		// cross build's program needs descriptors of its own.
		for (rlim_t limit : {6, 7}) {
			if (emulated())
				break;
			unlink(link.c_str());
			ASSERT_EQ(symlink("outer-a", link.c_str()), 0);
			const auto limited = descriptors(limit);
			r = run(*f, {}, names, [&] {
				limited();
				repoint();
			});
			expect_clean(r, names, f->name + ", limit "s + std::to_string(limit));
		}
	}
}

// A link to a directory replaced by a real directory while its names
// come: the first name not in the directory held is found by name, and
// then the held directory is out of date, so the next is looked at in
// the new one, where it is text, and not in the old, where it is a
// program.
TEST(CliSpecial, DirectoryLinkReplacedBetweenNames)
{
	if (!have_openat2())
		GTEST_SKIP() << "no openat2 here, so the program opens names as they stand";
	const std::string old_dir = tree + "/was-linked", new_dir = tree + "/new-dir";
	const std::string link = tree + "/replaced";
	for (const filter *f : {&plainsift, &plainsift0}) {
		const made_here made{old_dir, new_dir, link};
		ASSERT_EQ(mkdir(old_dir.c_str(), 0755), 0);
		ASSERT_EQ(mkdir(new_dir.c_str(), 0755), 0);
		put_file(old_dir + "/first.txt", "text\n");
		put_file(old_dir + "/second.redir", "text\n");
		put_file(old_dir + "/both", "\x7F" "ELF");
		put_file(new_dir + "/only-new", "text\n");
		put_file(new_dir + "/both", "text\n");
		ASSERT_EQ(symlink("was-linked", link.c_str()), 0);
		const std::string names = ended_by(*f,
		    "replaced/first.txt\nreplaced/second.redir\nreplaced/only-new\nreplaced/both\n");
		result r = run(*f, {}, names, with_faults({{"FAULT_REPOINT_LINK", link},
		    {"FAULT_REPOINT_TARGET", new_dir}, {"FAULT_REPOINT_RENAME", "1"}}));
		expect_clean(r, names, f->name);
		struct stat st;
		EXPECT_TRUE(lstat(link.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << "the preloaded stat did not run";
	}
}

// Forty linked folders taking turns in a run of 16 descriptors, most of
// them not held, and the last pointed elsewhere by the status check of
// x.redir: in the same block of input, the first name not found where
// the link led is looked at through the link, and the names after it are
// judged where the link leads now; in a later block, every name is (b.txt
// is a program in the old place, text in the new; a.txt is only in the
// old).
TEST(CliSpecial, LinksNotHeldRepointed)
{
	if (!have_openat2())
		GTEST_SKIP() << "no openat2 here, so the program opens names as they stand";
	if (emulated())
		GTEST_SKIP() << "the script that starts the program needs descriptors of its own";
	const std::string links = tree + "/turn", folders = tree + "/turn-d";
	const made_here made{links, folders};
	ASSERT_EQ(mkdir_p(folders + "/E"), 0);
	ASSERT_EQ(mkdir(links.c_str(), 0755), 0);
	put_file(folders + "/E/b.txt", "text\n");
	put_file(folders + "/E/new.txt", "text\n");
	std::string turns;
	for (int i = 1; i <= 40; i++) {
		const std::string n = std::to_string(i);
		ASSERT_EQ(mkdir((folders + "/D" + n).c_str(), 0755), 0);
		put_file(folders + "/D" + n + "/a.txt", "text\n");
		put_file(folders + "/D" + n + "/b.txt", "\x7F" "ELF");
		ASSERT_EQ(symlink(("../turn-d/D" + n).c_str(), (links + "/L" + n).c_str()), 0);
		turns += "turn/L" + n + "/a.txt\n";
	}
	put_file(folders + "/D1/x.redir", "text\n");
	const std::string last = links + "/L40";
	// Eight turns, so that L40 is still not held when the names after
	// new.txt come.
	std::string eight_turns;
	for (int i = 0; i < 8; i++)
		eight_turns += turns;
	const std::string in_block = eight_turns + "turn/L1/x.redir\nturn/L40/new.txt\nturn/L40/b.txt\n";
	// Turns of the others that fill the first block, which L40 takes no
	// part in, so that it is still not held after them.
	std::string others;
	for (int i = 1; i < 40; i++)
		others += "turn/L" + std::to_string(i) + "/a.txt\n";
	std::string padding;
	while (padding.size() < 192 * 1024)
		padding += others;
	const std::string between = turns + "turn/L1/x.redir\n" + padding + "turn/L40/b.txt\n";
	for (const filter *f : {&plainsift, &plainsift0}) {
		const struct {
			const char *when;
			std::string names, want;
		} cases[] = {{"in a block", in_block + "turn/L40/a.txt\n", in_block},
		    {"between blocks", between, between}};
		for (const auto &[when, names, want] : cases) {
			unlink(last.c_str());
			ASSERT_EQ(symlink("../turn-d/D40", last.c_str()), 0);
			const auto limited = descriptors(16);
			const auto repoint = with_faults({{"FAULT_REPOINT_LINK", last}, {"FAULT_REPOINT_TARGET", "../turn-d/E"}});
			result r = run(*f, {}, ended_by(*f, names), [&] {
				limited();
				repoint();
			});
			expect_clean(r, ended_by(*f, want), f->name + ", "s + when);
		}
	}
}

// Between two blocks of a stream, a linked directory pointed elsewhere is
// seen: the names that come later are judged where they lead by then.
TEST(CliSpecial, DirectoryLinkRepointedBetweenBlocks)
{
	const made_here made{tree + "/dir-mz", tree + "/dir-text", tree + "/flip"};
	for (const char *dir : {"/dir-mz", "/dir-text"}) {
		ASSERT_EQ(mkdir((tree + dir).c_str(), 0755), 0);
		put_file(tree + dir + "/a.txt", "text\n");
	}
	put_file(tree + "/dir-mz/b.txt", "MZ\x90\0"s);
	put_file(tree + "/dir-text/b.txt", "text\n");
	const std::string link = tree + "/flip";
	for (const filter *f : {&plainsift, &plainsift0}) {
		ASSERT_EQ(symlink("dir-mz", link.c_str()), 0);
		result r = in_two_parts(*f, "flip/a.txt\n", [&link](pid_t) {
			unlink(link.c_str());
			EXPECT_EQ(symlink("dir-text", link.c_str()), 0);
		}, "flip/b.txt\n");
		expect_clean(r, ended_by(*f, "flip/b.txt\n"), f->name + ": judged in the directory of before"s);
		unlink(link.c_str());
	}
}

// A file over 2 GiB or dated after January 2038 is a file like any
// other; a status check that cannot hold its size or date must not drop
// it. Sparse, so that the big ones cost no disk.
TEST(CliSpecial, LargeAndNewFiles)
{
	const std::string big = tree + "/big.txt", big_mz = tree + "/big-mz.txt",
	    future = tree + "/future.txt";
	const made_here made{big, big_mz, future};
	put_file(big, "hello\n");
	put_file(big_mz, "MZ\x90\0"s);
	put_file(future, "hi\n");
	for (const std::string &p : {big, big_mz}) {
		struct stat st;
		if (truncate(p.c_str(), off_t{3} << 30) != 0 || stat(p.c_str(), &st) != 0 ||
		    st.st_blocks > 2048) {
			const std::string why = std::strerror(errno);
			GTEST_SKIP() << "the file system here keeps no sparse 3 GiB file (" << why << ")";
		}
	}
	const timespec in_2040[2] = {{2208988800, 0}, {2208988800, 0}};	// 2040-01-01 UTC
	ASSERT_EQ(utimensat(AT_FDCWD, future.c_str(), in_2040, 0), 0) << std::strerror(errno);
	for (const filter *f : {&plainsift, &plainsift0}) {
		result r = run(*f, {}, ended_by(*f, "big.txt\nbig-mz.txt\nfuture.txt\n"));
		const std::string out = ended_by(*f, "big.txt\nfuture.txt\n");
		expect_clean(r, f->end == '\n' ? lines(out) : out, f->name);
	}
}

// Some file systems report a failed write only when the file is closed.
TEST(CliSpecial, FailedCloseOfOutput)
{
	result r = run({}, "a.txt", with_faults({{"FAULT_CLOSE_STDOUT", "1"}}));
	EXPECT_EQ(r.out, "a.txt\n");
	EXPECT_EQ(r.err, "plainsift: write error: Input/output error\n");
	EXPECT_EQ(r.status, 1);
}

// Started by its bare name, as from a shell, the program's own name is
// no argument and so no extension.
TEST(CliSpecial, StartedThroughPath)
{
	if (windows())
		GTEST_SKIP() << "the Windows build is started through Wine";
	const std::string path = program();
	const std::string dir = path.substr(0, path.rfind('/'));
	const std::string base = path.substr(path.rfind('/') + 1);
	put_file(tree + "/x." + base, "text\n");
	result r = run({}, "x." + base + " a.txt", [dir, base] {
		setenv("PATH", dir.c_str(), 1);
		char *argv[] = {const_cast<char *>(base.c_str()), nullptr};
		execvp(argv[0], argv);
		_exit(127);
	});
	expect_clean(r, "x." + base + "\na.txt\n");
}

// Descriptors that someone else left non-blocking are waited for, not
// taken for failed ones.
TEST(CliSpecial, NonBlockingInputIsWaitedFor)
{
	for (const filter *f : {&plainsift, &plainsift0}) {
		// The program has found its input empty between the two parts.
		result r = in_two_parts(*f, "a.txt\n", [](pid_t) { usleep(100000); }, "b.doc",
		    [] { fcntl(0, F_SETFL, O_NONBLOCK); });
		expect_clean(r, ended_by(*f, "b.doc\n"), f->name);
	}
}

// Standard error a full pipe left non-blocking: the one line of a run
// that ends is waited out, as standard output's lines are, not lost.
TEST(CliSpecial, NonBlockingErrorsAreWaitedFor)
{
	if (windows())
		GTEST_SKIP() << "the fault shim is preloaded into Linux programs";
	int err[2];
	ASSERT_EQ(pipe2(err, O_CLOEXEC | O_NONBLOCK), 0);
	const std::string filler(4096, '.');
	std::size_t filled = 0;
	while (write(err[1], filler.data(), filler.size()) > 0)
		filled += filler.size();
	put_file(io + "/stdin", "x.statfail");
	int in_fd = open((io + "/stdin").c_str(), O_RDONLY | O_CLOEXEC);
	pid_t pid = start(plainsift, {}, in_fd, -1, err[1],
	    with_faults({{"FAULT_ERRNO", std::to_string(ENOMEM)}}));
	close(in_fd);
	close(err[1]);
	usleep(200000);	// the program finds the pipe full
	fcntl(err[0], F_SETFL, 0);
	const std::string got = read_all(err[0]);
	close(err[0]);
	EXPECT_EQ(status_of(pid), 1);
	ASSERT_GE(got.size(), filled);
	EXPECT_EQ(got.substr(filled), "plainsift: x.statfail: Cannot allocate memory\n");
}

TEST(CliSpecial, NonBlockingOutputIsWaitedFor)
{
	std::string input;
	for (int i = 0; i < 40000; i++)
		input += "a.txt\n";	// more than a pipe holds
	put_file(io + "/stdin", input);
	int in_fd = open((io + "/stdin").c_str(), O_RDONLY | O_CLOEXEC);
	int out[2];
	ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
	pid_t pid = start(plainsift, {}, in_fd, out[1], -1, [] { fcntl(1, F_SETFL, O_NONBLOCK); });
	close(in_fd);
	close(out[1]);
	std::string got;
	std::string piece;
	while (wait_readable(out[0]) && !(piece = read_some(out[0])).empty())
		got += piece;
	close(out[0]);
	EXPECT_EQ(status_of(pid), 0);
	EXPECT_EQ(got.size(), input.size());
	const auto differ = std::mismatch(got.begin(), got.end(), input.begin(), input.end());
	EXPECT_TRUE(differ.first == got.end() && differ.second == input.end())
	    << "output and input first differ at byte " << differ.first - got.begin();
}


// Typed at a terminal, names come slowly, and someone may not know what
// the program waits for: it says so, with its version, then reads as
// from any input. Arguments that name files get a word on where names
// go. Every such line fits 80 columns.
TEST(CliSpecial, TerminalIsToldWhatToType)
{
	if (windows())
		GTEST_SKIP() << "Wine gives the program no terminal";
	struct typed_case {
		const filter *f;
		std::vector<std::string> args;
		std::string typed, out, err;
		int status = 0;
	};
	const std::string hint = ": " PLAINSIFT_VERSION ", reading names here, one or more a line; end with "
	    "Ctrl-D\n";
	const std::string hint0 = ": " PLAINSIFT_VERSION ", names on one line, each ended by Ctrl-@, then "
	    "Ctrl-D twice\n";
	const std::string where = ": the arguments are extensions; the names come on standard input\n";
	const std::string options = ": no options here, only extensions (" PLAINSIFT_VERSION "); see ";
	const typed_case cases[] = {
		{&plainsift, {"--help"}, "a.txt b.doc\n\x04", "a.txt\nb.doc\n",
		    "plainsift: --help" + options + "plainsift(1)\nplainsift" + hint},
		// What the line says to type: an Enter would start the next name.
		{&plainsift0, {"-h"}, "a.txt\0b.doc\0\x04\x04"s, "a.txt\0b.doc\0"s,
		    "plainsift0: -h" + options + "plainsift0(1)\nplainsift0" + hint0},
		{&plainsift, {}, "\x04", "", "plainsift" + hint},
		// The terminal holds the names, and is read once, whatever node
		// names it.
		{&plainsift, {"@/dev/stdin"}, "txt\n\x04", "",
		    "plainsift: @/dev/stdin: this is standard input, which holds the names\n", 2},
		{&plainsift, {"@/dev/tty"}, "txt\n\x04", "",
		    "plainsift: @/dev/tty: this is standard input, which holds the names\n", 2},
		// Names given as arguments: README and dir can be extensions.
		{&plainsift, {"a.txt", "README", "dir"}, "\x04", "",
		    "plainsift: a.txt: a file's name, not an extension; quote a pattern\nplainsift" + where +
			"plainsift" + hint},
		{&plainsift0, {"README"}, "\x04", "", "plainsift0" + where + "plainsift0" + hint0},
		// Any argument that names a file, not only the last.
		{&plainsift, {"a.txt", "png"}, "\x04", "",
		    "plainsift: a.txt: a file's name, not an extension; quote a pattern\nplainsift" + where +
			"plainsift" + hint},
	};
	for (const typed_case &c : cases) {
#ifdef PLAINSIFT_QEMU_USER
		// qemu-user cannot say which terminal is behind /dev/tty.
		if (c.args == std::vector<std::string>{"@/dev/tty"})
			continue;
#endif
		int master, slave;
		ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
		const std::string out = io + "/stdout", err = io + "/stderr";
		int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
		int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
		// The terminal is the program's own, as a shell's is.
		pid_t pid = start(*c.f, c.args, slave, out_fd, err_fd, [] {
			if (setsid() < 0 || ioctl(0, TIOCSCTTY, 0) != 0)
				_exit(125);
		});
		close(slave);
		close(out_fd);
		close(err_fd);
		ASSERT_EQ(write(master, c.typed.data(), c.typed.size()), static_cast<ssize_t>(c.typed.size()));
		EXPECT_EQ(status_of(pid), c.status) << c.f->name;
		close(master);
		EXPECT_EQ(get_file(out), c.out) << c.f->name;
		const std::string said = get_file(err);
		EXPECT_EQ(said, c.err) << c.f->name;
		for (std::size_t at = 0, end; (end = said.find('\n', at)) != std::string::npos; at = end + 1)
			EXPECT_LE(end - at, 80u) << said.substr(at, end - at);

		result r = run(*c.f, {"--help"}, "", [] { dup2(open_or_die("/dev/null", O_RDONLY), 0); });
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, c.f->name + ": --help"s + options + c.f->name + "(1)\n") << c.f->name << " < /dev/null";
		EXPECT_EQ(r.status, 0);
	}
}

TEST(Windows, DriveLetterAndBackslashNames)
{
	if (!windows())
		GTEST_SKIP() << "for the Windows build";
	std::string name = "Z:" + tree + "/dir/inner.txt";
	for (char &c : name)
		if (c == '/')
			c = '\\';
	result r = run({}, name + "\r\n" + name + "\r\n");
	expect_clean(r, name + "\r\n" + name + "\r\n");
}

// Extensions that cannot all be kept end the run: going on without some
// of them would pass files the user asked to drop.
TEST(CliSpecial, OutOfMemoryForExtensions)
{
#ifdef PLAINSIFT_SANITIZED
	GTEST_SKIP() << "sanitizers reserve more address space than the limit";
#endif
#ifdef PLAINSIFT_QEMU_USER
	GTEST_SKIP() << "the limit would hold the emulator too, which needs room of its own";
#endif
	const std::string words = io + "/many-words";
	const made_here made{words};
	std::string text;
	for (int i = 0; i < 1 << 22; i++)
		text += "ext" + std::to_string(i) + "\n";	// about 46 MiB, 4 Mi words
	put_file(words, text);
	for (const filter *f : {&plainsift, &plainsift0}) {
		result r = run(*f, {"@" + words}, "a.txt", address_space_of(32u << 20));
		EXPECT_EQ(r.out, "") << f->name;
		EXPECT_EQ(r.err, f->name + ": out of memory\n"s);
		EXPECT_EQ(r.status, 1) << f->name;
	}
}

// The first path that pattern matches, or "".
std::string first_match(const char *pattern)
{
	glob_t g{};
	std::string first;
	if (glob(pattern, 0, nullptr, &g) == 0 && g.gl_pathc > 0)
		first = g.gl_pathv[0];
	globfree(&g);
	return first;
}

// A long @file costs the memory of its distinct words, however its start
// foretells the rest: one whose first block is all its words, repeated
// to 32 MiB, and a file whose size says 4,096 bytes that reads nothing,
// as a sysfs attribute does, run in 32 MiB of address space.
TEST(CliSpecial, WordsFileForetellsNoMoreThanItHolds)
{
#ifdef PLAINSIFT_QEMU_USER
	GTEST_SKIP() << "the limit would hold the emulator too, which needs room of its own";
#endif
#ifdef PLAINSIFT_SANITIZED
	// The sanitizers reserve more address space than the limit.
	const std::function<void()> limit;
#else
	const std::function<void()> limit = address_space_of(32u << 20);
#endif
	const std::string words = io + "/repeated-words";
	const made_here made{words};
	std::string block;
	for (int i = 0; i < 8192; i++)
		block += "x" + std::to_string(10000 + i) + "\n";
	std::string text;
	while (text.size() < (32u << 20))
		text += block;
	put_file(words, text + "txt\n");
	std::vector<std::string> files = {words};
	const std::string sized_empty = first_match("/sys/kernel/slab/*/ctor");
	if (!sized_empty.empty())
		files.push_back(sized_empty);
	for (const filter *f : {&plainsift, &plainsift0})
		for (const std::string &file : files) {
			const bool drops_txt = file == words;
			result r = run(*f, {"@" + file}, ended_by(*f, "a.txt\nb.doc\n"), limit);
			EXPECT_EQ(r.err, "") << f->name << " @" << file;
			EXPECT_EQ(r.out, ended_by(*f, drops_txt ? "b.doc\n" : "a.txt\nb.doc\n")) << f->name << " @" << file;
			EXPECT_EQ(r.status, 0) << f->name << " @" << file;
		}
	// Words, then a terabyte of NUL bytes in a sparse file: the NUL bytes
	// are said, and the start foretells no terabyte of words.
	const std::string huge = io + "/words-and-a-terabyte";
	const made_here made_huge{huge};
	std::string start;
	for (int i = 0; i < 9000; i++)
		start += "w" + std::to_string(100000 + i) + "\n";
	put_file(huge, start);
	if (truncate(huge.c_str(), off_t(1) << 40) == 0)
		for (const filter *f : {&plainsift, &plainsift0}) {
			result r = run(*f, {"@" + huge}, "a.txt", limit);
			EXPECT_EQ(r.err, f->name + ": @"s + huge + ": holds NUL bytes, so its words cannot be read\n");
			EXPECT_EQ(r.status, 2) << f->name;
		}
	else
		ADD_FAILURE() << "cannot make a sparse file of a terabyte in " << io << ": " << std::strerror(errno);
	if (sized_empty.empty())
		GTEST_SKIP() << "no sysfs attribute that reads nothing here; the repeated words were tried";
}

} // namespace

// Standard input's encoding is told from its start however the writes
// fall: a mark byte by byte, UTF-32's mark split where UTF-16's would
// end, characters without a mark a few bytes at a time.
TEST(CliSpecial, WideInputInSmallWrites)
{
	if (windows())
		GTEST_SKIP() << "the console's text streams are tried under Wine apart";
	const std::string text = "a.txt\nb.txt\n";
	const auto wide = [&](int width, bool big) {
		std::string out;
		for (char c : text)
			for (int i = 0; i < width; i++)
				out += (big ? i == width - 1 : i == 0) ? c : '\0';
		return out;
	};
	const struct {
		std::string input;
		const char *encoding;
	} cases[] = {
		{"\xFF\xFE"s + wide(2, false), "UTF-16"},
		{"\xFF\xFE"s, "UTF-16"},
		{wide(2, false), "UTF-16LE"},
		{wide(2, true), "UTF-16BE"},
		{"\xFF\xFE\0\0"s + wide(4, false), "UTF-32"},
		{wide(4, false), "UTF-32LE"},
		{wide(4, true), "UTF-32BE"},
	};
	for (const filter *f : {&plainsift, &plainsift0})
		for (const auto &c : cases)
			for (std::size_t piece : {1, 2, 3, 8, 16}) {
				const std::string what = f->name + " "s + c.encoding + ", writes of " +
				    std::to_string(piece);
				int in[2], err[2];
				ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
				ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
				pid_t pid = start(*f, {}, in[0], -1, err[1]);
				close(in[0]);
				close(err[1]);
				for (std::size_t at = 0; at < c.input.size(); at += piece) {
					const std::string part = c.input.substr(at, piece);
					ASSERT_EQ(write(in[1], part.data(), part.size()),
					    static_cast<ssize_t>(part.size()));
					usleep(2000);
				}
				close(in[1]);
				const std::string said = read_to_end(err[0]);
				close(err[0]);
				EXPECT_EQ(said, f->name + ": input looks like "s + c.encoding +
				    "; convert it first: iconv -f " + c.encoding + " -t UTF-8\n") << what;
				EXPECT_EQ(status_of(pid), 1) << what;
			}
}

// NUL bytes alone are no characters of a wide encoding, and a file of
// them without end is read no further than a block.
TEST(CliSpecial, ResponseFileOfNulBytes)
{
	if (windows())
		GTEST_SKIP() << "/dev/zero is Linux's";
	put_file(tree + "/zeros", std::string(32, '\0'));
	const made_here made{tree + "/zeros"};
	for (const std::string arg : {"@zeros", "@/dev/zero"}) {
		result r = run({arg}, "a.txt");
		EXPECT_EQ(r.out, "") << arg;
		EXPECT_EQ(r.err, "plainsift: " + arg + ": holds NUL bytes, so its words cannot be read\n") << arg;
		EXPECT_EQ(r.status, 2) << arg;
	}
}

// The folder at path, opened one folder at a time (made first where
// make), as a path past the system's limit cannot be opened at once: an
// O_PATH descriptor, or -1.
int open_deep(const std::string &path, bool make)
{
	int dir = AT_FDCWD;
	for (std::size_t from = 0; dir != -1 && from < path.size();) {
		std::size_t end = path.find('/', from + 1);
		if (end == std::string::npos)
			end = path.size();
		const std::string part = path.substr(from, end - from);
		const std::string name = dir == AT_FDCWD ? part : part.substr(1);
		if (make)
			mkdirat(dir, name.c_str(), 0755);
		const int next = openat(dir, name.c_str(), O_PATH | O_DIRECTORY);
		if (dir != AT_FDCWD)
			close(dir);
		dir = next;
		from = end;
	}
	return dir;
}

// A folder whose path is exactly length bytes, made under tree.
std::string deep_folder(std::size_t length)
{
	std::string path = tree + "/deep";
	const std::string part(200, 'd');
	while (path.size() + 1 + part.size() < length)
		path += "/" + part;
	path += "/" + std::string(length - path.size() - 1, 'e');
	const int dir = open_deep(path, true);
	if (dir >= 0)
		close(dir);
	return path;
}

// Names past the path limit, looked at from their folders: the slashes
// after a cut are no root, and each folder is let go of.
TEST(CliSpecial, LongNamesPieceByPiece)
{
	if (windows())
		GTEST_SKIP() << "a name past the limit is looked at from its folders on Linux alone";
	// Removed by rm, which walks a tree past the path limit as nftw cannot.
	struct deep_removed {
		~deep_removed() { (void)!std::system(("rm -rf '" + tree + "/deep'").c_str()); }
	} removed;
	const std::string folder = deep_folder(4094);
	ASSERT_EQ(folder.size(), 4094u);
	// The rest after a cut at the limit, etc/hostname, is not there.
	const std::string rooted = folder + "//etc/hostname";
	result r = run({}, rooted + "\n");
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.status, 0);
	// Thirty names of 9,006 bytes under a limit of 12 descriptors, which
	// the script that starts a cross build's program would share.
	if (emulated())
		return;
	const std::string folder2 = deep_folder(9000);
	std::string names;
	for (int i = 0; i < 30; i++) {
		const std::string leaf = "t" + std::to_string(100 + i) + ".txt";
		const int dir = open_deep(folder2, false);
		ASSERT_GE(dir, 0);
		const int fd = openat(dir, leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		ASSERT_GE(fd, 0);
		ASSERT_EQ(write(fd, "text\n", 5), 5);
		close(fd);
		close(dir);
		names += folder2 + "/" + leaf + "\n";
	}
	r = run(plainsift, {}, names, descriptors(12));
	EXPECT_EQ(r.out, names);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.status, 0);
}

// The blanks hint's few tries go to names whose line goes on with a
// word, not to names that blanks alone follow; a loop of links is no
// missing name.
TEST(CliSpecial, BlanksHintTries)
{
	put_file(tree + "/real name.txt", "text\n");
	put_file(tree + "/loop y.txt", "text\n");
	// tree/loop is a link to itself.
	const made_here made{tree + "/real name.txt", tree + "/loop y.txt"};
	result r = run({}, "m1 \nm2 \nm3 \nm4 \t \nreal name.txt\n");
	EXPECT_EQ(r.err, "plainsift: names may hold blanks here; for such names use find -print0 | plainsift0\n");
	r = run({}, "loop y.txt\n");
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.status, 0);
}

// A UTF-8 mark that comes in two reads is waited for, and skipped.
TEST(CliSpecial, MarkSplitAcrossReads)
{
	int in[2];
	ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
	int out[2];
	ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
	pid_t pid = start(plainsift, {}, in[0], out[1], -1);
	close(in[0]);
	close(out[1]);
	ASSERT_EQ(write(in[1], "\xEF", 1), 1);
	usleep(300000);
	ASSERT_EQ(write(in[1], "\xBB\xBF" "a.txt\n", 8), 8);
	close(in[1]);
	const std::string got = read_to_end(out[0]);
	close(out[0]);
	EXPECT_EQ(got, "a.txt\n");
	EXPECT_EQ(status_of(pid), 0);
}
