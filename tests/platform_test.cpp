#include "platform.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

// The mode bits weighed for the user the program runs as: the owner's
// for the owner, the group's for a member of the file's group (first or
// supplementary), the others' for anyone else, any for root. Weighed in
// a child that runs as uid 65534, gid 100, with 65534 as a
// supplementary group.
TEST(ModeAllowsReading, OwnerGroupSupplementaryOthers)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "the bits are weighed for another user, which needs root to become";
	// Root by its bits too: what its capabilities allow beyond them, the
	// system's own check weighs.
	struct stat root_file{};
	root_file.st_uid = 0;
	root_file.st_gid = 0;
	root_file.st_mode = S_IFREG;
	EXPECT_FALSE(mode_allows_reading(root_file)) << "root's own file, mode 000";
	root_file.st_mode = S_IFREG | 0400;
	EXPECT_TRUE(mode_allows_reading(root_file)) << "root's own file, mode 400";
	root_file.st_uid = 65534;
	root_file.st_gid = 65534;
	root_file.st_mode = S_IFREG | 0600;
	EXPECT_FALSE(mode_allows_reading(root_file)) << "another's file, mode 600";
	const struct {
		uid_t uid;
		gid_t gid;
		mode_t mode;
		bool allows;
	} cases[] = {
		{65534, 0, 0400, true}, {65534, 0, 0044, false},	// the owner, by the owner's bits
		{0, 100, 0040, true}, {0, 100, 0404, false},		// the first group
		{0, 65534, 0040, true}, {0, 65534, 0404, false},	// a supplementary group
		{0, 0, 0004, true}, {0, 0, 0440, false},		// anyone else
	};
	const pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0) {
		const gid_t groups[] = {65534};
		if (setgroups(1, groups) != 0 || setgid(100) != 0 || setuid(65534) != 0)
			_exit(125);
		int wrong = 0;
		for (const auto &c : cases) {
			struct stat st{};
			st.st_uid = c.uid;
			st.st_gid = c.gid;
			st.st_mode = S_IFREG | c.mode;
			wrong = wrong * 2 + (mode_allows_reading(st) != c.allows);
		}
		_exit(wrong);
	}
	int status;
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	ASSERT_TRUE(WIFEXITED(status));
	ASSERT_NE(WEXITSTATUS(status), 125) << "could not become uid 65534";
	// A bit for each case, the first case highest.
	EXPECT_EQ(WEXITSTATUS(status), 0) << "cases weighed wrong (a bit each, the first highest)";
}

// Links in a folder of /proc may be magic ones, whose text is not to be
// taken for where they lead; a folder that cannot be looked at may be
// one too; the root of an ordinary file system holds none.
TEST(MagicLinks, ProcAndWhatCannotBeTold)
{
	struct stat st;
	if (stat("/proc/self/fd", &st) != 0)
		GTEST_SKIP() << "no /proc here";
	EXPECT_TRUE(may_hold_magic_links("/proc/self/fd"));
	EXPECT_TRUE(may_hold_magic_links("/proc/self"));
	EXPECT_TRUE(may_hold_magic_links("/no/such/folder"));
	EXPECT_FALSE(may_hold_magic_links("/"));
	EXPECT_FALSE(may_hold_magic_links("."));
}

} // namespace
