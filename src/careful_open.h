// Opening a path without following symbolic links, where the system can
// (Linux 5.6 and later, through openat2); elsewhere each call fails with
// ENOSYS, and names are opened as they stand.
#ifndef PLAINSIFT_CAREFUL_OPEN_H
#define PLAINSIFT_CAREFUL_OPEN_H

// Opens path in dir with flags, refusing any symbolic link on the way
// with ELOOP.
int open_without_links(int dir, const char *path, int flags);

// The file that fd stands for, opened anew with flags through /proc: the
// very inode, whatever its name points at by now.
int reopen(int fd, int flags);

// Opens path in dir following its links, but only if it leads to a
// regular file (ENXIO else), through the inode found: nothing swapped in
// can replace it, so the open may block, as it does for a file under a
// lease while its holder is told to let go.
int open_resolved(int dir, const char *path);

#endif
