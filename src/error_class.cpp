#include "error_class.h"

#include <cerrno>

namespace {

struct error_entry {
	int error;
	error_class kind;
};

// The errors that a look at a name may meet. One not listed is taken
// for a failure of the file's device, which is said rather than kept
// quiet. The manual gives the reason for each.
constexpr error_entry error_classes[] = {
	{EIO, error_class::unread},
#ifdef ESTALE
	{ESTALE, error_class::unread},
#endif

	{ENOENT, error_class::not_there},
	{ENOTDIR, error_class::not_there},
	{EACCES, error_class::not_there},
	{EPERM, error_class::not_there},
	{ELOOP, error_class::not_there},
	{ENAMETOOLONG, error_class::not_there},
	{ENXIO, error_class::not_there},
	{ENODEV, error_class::not_there},
	{EISDIR, error_class::not_there},
	{EINVAL, error_class::not_there},
	{ETXTBSY, error_class::not_there},
	{EAGAIN, error_class::not_there},
	{EWOULDBLOCK, error_class::not_there},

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

error_class class_of(int errnum)
{
	for (const error_entry &e : error_classes)
		if (e.error == errnum)
			return e.kind;
	return error_class::unread;
}
