#include "error_class.h"

#include <cerrno>

namespace {

// The calls for which a row's class holds; for the others, an error
// that says a file is not there is one that could not be read.
enum : unsigned {
	of_status_check = 1u << static_cast<int>(call::status_check),
	of_open = 1u << static_cast<int>(call::open),
	of_any = ~0u,
};

struct error_entry {
	int error;
	error_class kind;
	unsigned calls = of_any;
};

// The errors that a look at a name may meet. One not listed is taken
// for a failure of the file's device, which is said rather than kept
// quiet. doc/looking-at-files.md gives the reason for each.
constexpr error_entry error_classes[] = {
	{EIO, error_class::unread},
#ifdef ESTALE
	{ESTALE, error_class::unread},
#endif
	// Outside the wait for a lease, a file system's time-out.
	{EAGAIN, error_class::unread},

	{ENOENT, error_class::dropped_silently, of_status_check | of_open},
	{ENOTDIR, error_class::dropped_silently, of_status_check | of_open},
	{EACCES, error_class::dropped_silently, of_status_check | of_open},
	// No permission check of a status check gives it.
	{EPERM, error_class::dropped_silently, of_open},
	{ELOOP, error_class::dropped_silently, of_status_check | of_open},
	{ENAMETOOLONG, error_class::dropped_silently, of_status_check | of_open},
	{ENXIO, error_class::dropped_silently, of_status_check | of_open},
	{ENODEV, error_class::dropped_silently, of_status_check | of_open},
	{EISDIR, error_class::dropped_silently, of_status_check | of_open},
	{EINVAL, error_class::dropped_silently, of_status_check | of_open},
	{ETXTBSY, error_class::dropped_silently, of_status_check | of_open},

	{EMFILE, error_class::run_ends},
	{ENFILE, error_class::run_ends},
	{ENOMEM, error_class::run_ends},
	{ENOBUFS, error_class::run_ends},
	{EOVERFLOW, error_class::run_ends},
	{ENOTCONN, error_class::run_ends},
	{ETIMEDOUT, error_class::run_ends},
	{ECONNRESET, error_class::run_ends},
	{ECONNABORTED, error_class::run_ends},
	{ECONNREFUSED, error_class::run_ends},
	{EHOSTUNREACH, error_class::run_ends},
	{ENETDOWN, error_class::run_ends},
	{ENETUNREACH, error_class::run_ends},
	{ENETRESET, error_class::run_ends},
	{ENOLINK, error_class::run_ends},
#ifdef ESHUTDOWN
	{ESHUTDOWN, error_class::run_ends},
#endif
#ifdef EHOSTDOWN
	{EHOSTDOWN, error_class::run_ends},
#endif
#ifdef ECOMM
	{ECOMM, error_class::run_ends},
#endif
#ifdef EREMOTEIO
	{EREMOTEIO, error_class::run_ends},
#endif
#ifdef ENOMEDIUM
	{ENOMEDIUM, error_class::run_ends},
#endif
#ifdef EKEYEXPIRED
	{EKEYEXPIRED, error_class::run_ends},
#endif
};

} // namespace

error_class class_of(int errnum, call where)
{
	for (const error_entry &e : error_classes)
		if (e.error == errnum)
			return e.calls & (1u << static_cast<int>(where)) ? e.kind : error_class::unread;
	return error_class::unread;
}
