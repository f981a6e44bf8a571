// What the error of a call made to look at a name's file says: about
// that file alone, about the file's device, or about the run itself.
#ifndef PLAINSIFT_ERROR_CLASS_H
#define PLAINSIFT_ERROR_CLASS_H

enum class error_class {
	// The file is not there, or is no file to read, or its own
	// permissions refuse it: the name is dropped in silence, as a
	// missing file is.
	dropped_silently,
	// The file is there, but could not be read: its device failed, or
	// something other than its permissions refused it. The name is
	// dropped, and the failure is said, for the list is short of a file
	// it may have held.
	unread,
	// The run has no descriptors or memory to spare, or the file
	// system's server or device cannot be reached: no later name on it
	// could be looked at either, so the run ends.
	run_ends,
};

// The call that met the error: the same errno says other things of
// each. A read fails only on a file that is there.
enum class call { status_check, open, read };

error_class class_of(int errnum, call where);

// A refusal that no permission explains, so that a sandbox or a security
// policy refused it.
enum class refusal {
	none,
	on_open,	// the file's own permissions let this process read it
	on_lookup,	// its folders' permissions let this process look it up
};

#endif
