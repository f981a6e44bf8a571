// Starts a program in a sandbox, as a service manager or a container
// runtime would:
//   sandbox-run landlock DIR... -- PROGRAM [ARG...]
//     reading and running files allowed only beneath the folders given;
//   sandbox-run landlock-files DIR... -- PROGRAM [ARG...]
//     the same, but folders may be read anywhere;
//   sandbox-run seccomp status-check|read ERRNO -- PROGRAM [ARG...]
//     a filter that fails the program's status checks of names, or its
//     reads of four bytes or fewer from a file, with that errno; the
//     dynamic loader's own calls, and reads of standard input, go through.
// Exits 77, with a line, where the kernel has no such sandbox.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int unsupported = 77;

[[noreturn]] void die(const std::string &what)
{
	std::fprintf(stderr, "sandbox-run: %s: %s\n", what.c_str(), std::strerror(errno));
	std::exit(1);
}

[[noreturn]] void usage()
{
	std::fputs("usage: sandbox-run landlock|landlock-files DIR... -- PROGRAM [ARG...]\n"
		   "       sandbox-run seccomp status-check|read ERRNO -- PROGRAM [ARG...]\n", stderr);
	std::exit(2);
}

void landlock(const std::vector<const char *> &dirs, bool folders_too)
{
	const __u64 reading = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_READ_FILE |
	    (folders_too ? LANDLOCK_ACCESS_FS_READ_DIR : 0);
	landlock_ruleset_attr attr{};
	attr.handled_access_fs = reading;
	const int rules = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
	if (rules < 0) {
		if (errno == ENOSYS || errno == EOPNOTSUPP) {
			std::fprintf(stderr, "sandbox-run: this kernel has no Landlock (%s)\n", std::strerror(errno));
			std::exit(unsupported);
		}
		die("landlock_create_ruleset");
	}
	for (const char *dir : dirs) {
		landlock_path_beneath_attr beneath{};
		beneath.allowed_access = reading;
		beneath.parent_fd = open(dir, O_PATH | O_CLOEXEC | O_DIRECTORY);
		if (beneath.parent_fd < 0)
			die(dir);
		if (syscall(SYS_landlock_add_rule, rules, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) != 0)
			die(std::string("landlock_add_rule: ") + dir);
		close(beneath.parent_fd);
	}
	if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
		die("PR_SET_NO_NEW_PRIVS");
	if (syscall(SYS_landlock_restrict_self, rules, 0) != 0)
		die("landlock_restrict_self");
	close(rules);
}

// Where the low 32 bits of a call's argument are in seccomp_data.
constexpr unsigned arg_low(int n)
{
	return static_cast<unsigned>(offsetof(seccomp_data, args) + 8 * static_cast<unsigned>(n)) +
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
	    4;
#else
	    0;
#endif
}

#if defined(__x86_64__)
constexpr __u32 this_arch = 0xC000003E;	// AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
constexpr __u32 this_arch = 0xC00000B7;	// AUDIT_ARCH_AARCH64
#else
#error "sandbox-run knows the audit arch of x86-64 and arm64 only"
#endif

void seccomp(const std::string &call, int error)
{
	const __u32 refuse = SECCOMP_RET_ERRNO | (static_cast<__u32>(error) & SECCOMP_RET_DATA);
	std::vector<sock_filter> f = {
		BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
		BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, this_arch, 1, 0),
		BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
		BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
	};
	if (call == "status-check") {
		// A name's own status check, fstatat(dir, name, &st, flags)
		// with flags 0 or AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT; the
		// loader asks with AT_EMPTY_PATH, and the weighing of a name's
		// folders with AT_SYMLINK_NOFOLLOW alone.
		f.insert(f.end(), {
			BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_newfstatat, 0, 4),
			BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arg_low(3)),
			BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0),
			BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, 0, 1),
			BPF_STMT(BPF_RET | BPF_K, refuse),
			BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
		});
	} else if (call == "read") {
		// read(fd > 2, buf, n <= 4); the loader reads far more at once.
		f.insert(f.end(), {
			BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_read, 0, 5),
			BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arg_low(0)),
			BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 3, 0, 3),
			BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arg_low(2)),
			BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, 4, 1, 0),
			BPF_STMT(BPF_RET | BPF_K, refuse),
			BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
		});
	} else {
		usage();
	}
	sock_fprog prog{static_cast<unsigned short>(f.size()), f.data()};
	if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
		die("PR_SET_NO_NEW_PRIVS");
	if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0) {
		if (errno == EINVAL) {
			std::fputs("sandbox-run: this kernel has no seccomp filters\n", stderr);
			std::exit(unsupported);
		}
		die("PR_SET_SECCOMP");
	}
}

} // namespace

int main(int argc, char **argv)
{
	int dash = 1;
	while (dash < argc && std::strcmp(argv[dash], "--") != 0)
		dash++;
	if (argc < 3 || dash >= argc - 1)
		usage();
	const std::string kind = argv[1];
	if (kind == "landlock" || kind == "landlock-files") {
		landlock(std::vector<const char *>(argv + 2, argv + dash), kind == "landlock");
	} else if (kind == "seccomp" && dash == 4) {
		seccomp(argv[2], std::atoi(argv[3]));
	} else {
		usage();
	}
	execvp(argv[dash + 1], argv + dash + 1);
	die(argv[dash + 1]);
}
