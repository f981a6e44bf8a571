// Preloaded into the program by the tests: a file whose name ends in
// ".vanish" is removed just after its status has been checked, so the
// open that follows meets a name that is gone.
#include <cstring>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" int stat(const char *path, struct stat *st)
{
	using stat_fn = int (*)(const char *, struct stat *);
	static const stat_fn real = reinterpret_cast<stat_fn>(dlsym(RTLD_NEXT, "stat"));
	int r = real(path, st);
	const std::size_t n = std::strlen(path);
	if (r == 0 && n >= 7 && std::strcmp(path + n - 7, ".vanish") == 0)
		unlink(path);
	return r;
}
