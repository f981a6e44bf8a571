// What each error of a call for a name means, by the situation that
// gives it, as the manual's Errors name them: the end-to-end rows
// of the command-line table and syscalls.bats keep one error of each
// treatment.
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "look/error_class.h"

namespace {

// Checks class_of() against a table that pairs an errno with the class expected from each of three
// calls: a status check, an open and a read. The same errno can mean different things by call, so
// a row holds three answers rather than one. A single test walks the table and asks class_of()
// once per call for each row.
struct error_row {
	const char *situation;
	int error;
	// Rows fill these by position and all three share one type, so two classes swapped in a row
	// still compile; the order must stay status check, open, read.
	error_class on_status_check, on_open, on_read;
};

constexpr error_class dropped_silently = error_class::dropped_silently, unread = error_class::unread,
    ends = error_class::run_ends;

const error_row rows[] = {
	{"no such file", ENOENT, dropped_silently, dropped_silently, unread},
	{"a folder on the way is a file", ENOTDIR, dropped_silently, dropped_silently, unread},
	{"access refused, weighed apart", EACCES, dropped_silently, dropped_silently, unread},
	// No permission check of a status check gives EPERM.
	{"an open refused by a permission check, weighed apart", EPERM, unread, dropped_silently, unread},
	{"a link loop", ELOOP, dropped_silently, dropped_silently, unread},
	{"a component no file can have", ENAMETOOLONG, dropped_silently, dropped_silently, unread},
	{"no file to read this way: no device behind a node", ENXIO, dropped_silently, dropped_silently, unread},
	{"no file to read this way: no driver for a node", ENODEV, dropped_silently, dropped_silently, unread},
	{"no file to read this way: a folder swapped in", EISDIR, dropped_silently, dropped_silently, unread},
	{"no file to read this way: a kind the call refuses", EINVAL, dropped_silently, dropped_silently, unread},
	{"no file to read this way: a program being written", ETXTBSY, dropped_silently, dropped_silently, unread},
	{"the device failed", EIO, unread, unread, unread},
	{"a network file system's handle changed on its server", ESTALE, unread, unread, unread},
	{"a file system's time-out, outside the wait for a lease", EAGAIN, unread, unread, unread},
	{"an error not named here", EPROTO, unread, unread, unread},
	{"an error not named here", EBADMSG, unread, unread, unread},
	{"no descriptors to spare", EMFILE, ends, ends, ends},
	{"no descriptors to spare in the system", ENFILE, ends, ends, ends},
	{"no memory to spare", ENOMEM, ends, ends, ends},
	{"no buffers to spare", ENOBUFS, ends, ends, ends},
	{"a status the call cannot give", EOVERFLOW, ends, ends, ends},
	{"a FUSE server gone, sshfs among them", ENOTCONN, ends, ends, ends},
	{"sshfs whose connection dropped", ECONNABORTED, ends, ends, ends},
	{"a connection reset", ECONNRESET, ends, ends, ends},
	{"a server that refuses", ECONNREFUSED, ends, ends, ends},
	{"a soft NFS mount whose server is gone", ETIMEDOUT, ends, ends, ends},
	{"a CIFS mount while it reconnects", EHOSTDOWN, ends, ends, ends},
	{"a host that cannot be reached", EHOSTUNREACH, ends, ends, ends},
	{"a network that is down", ENETDOWN, ends, ends, ends},
	{"a network that cannot be reached", ENETUNREACH, ends, ends, ends},
	{"a network that dropped the connection", ENETRESET, ends, ends, ends},
	{"a link to the server severed", ENOLINK, ends, ends, ends},
	{"a Ceph client shut out", ESHUTDOWN, ends, ends, ends},
	{"a 9p transport that failed", ECOMM, ends, ends, ends},
	{"a remote device's failure", EREMOTEIO, ends, ends, ends},
	{"a removable medium gone", ENOMEDIUM, ends, ends, ends},
	{"the credentials of a Kerberos mount ran out", EKEYEXPIRED, ends, ends, ends},
};

TEST(ErrorClass, EachSituation)
{
	for (const error_row &r : rows) {
		// Names the row in a failure's output. The number is needed beside the text, since EPROTO
		// and EBADMSG share one situation.
		SCOPED_TRACE(std::string(r.situation) + ", errno " + std::to_string(r.error));
		// EXPECT rather than ASSERT, so a wrong class does not stop the remaining calls and rows
		// from being checked.
		EXPECT_EQ(class_of(r.error, call::status_check), r.on_status_check);
		EXPECT_EQ(class_of(r.error, call::open), r.on_open);
		EXPECT_EQ(class_of(r.error, call::read), r.on_read);
	}
}

} // namespace
