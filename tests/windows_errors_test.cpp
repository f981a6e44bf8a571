// The Windows build's reading of the system's error codes, run under
// Wine: the errors of a network share that has gone end the run, as
// on POSIX; what the C runtime says of other errors stands.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "look/error_class.h"
#include "platform.h"

int main()
{
	const struct {
		unsigned long code;
		int runtime;	// the errno the C runtime made of it
		int expected;
		error_class kind;
	} cases[] = {
		{ERROR_NETNAME_DELETED, EINVAL, ENETRESET, error_class::run_ends},
		{ERROR_UNEXP_NET_ERR, EINVAL, ENETRESET, error_class::run_ends},
		{ERROR_SEM_TIMEOUT, EINVAL, ENETRESET, error_class::run_ends},
		{ERROR_BAD_NET_RESP, ENOENT, ENETRESET, error_class::run_ends},
		{ERROR_NETWORK_UNREACHABLE, EINVAL, ENETRESET, error_class::run_ends},
		{ERROR_VC_DISCONNECTED, EINVAL, ENETRESET, error_class::run_ends},
		{ERROR_FILE_NOT_FOUND, ENOENT, ENOENT, error_class::dropped_silently},
		{ERROR_ACCESS_DENIED, EACCES, EACCES, error_class::dropped_silently},
		{ERROR_CRC, EIO, EIO, error_class::unread},
	};
	int passed = 0, failed = 0;
	for (const auto &c : cases) {
		_doserrno = c.code;
		const int got = failed_call_errno(c.runtime);
		if (got == c.expected && class_of(got, call::open) == c.kind) {
			passed++;
		} else {
			failed++;
			std::printf("system error %lu, errno %d: got errno %d\n", c.code, c.runtime, got);
		}
	}
	std::printf("errors: %d passed, %d failed\n", passed, failed);
	return failed == 0 ? 0 : 1;
}
