"""The run's standard streams, and the list it is given."""

import os
import shutil
import stat

from .said import Failure, reason


def standard_streams() -> None:
    """Descriptors 0, 1 and 2, taken by /dev/null where they were closed,
    so that none of the run's own files or pipes takes their place. A
    closed standard input or output stays one to its reader or writer:
    /dev/null is opened the other way, so that reading or writing it
    fails with EBADF, as on a closed descriptor."""
    for fd, flags in ((0, os.O_WRONLY), (1, os.O_RDONLY), (2, os.O_WRONLY)):
        try:
            os.fstat(fd)
        except OSError:
            null = os.open(os.devnull, flags)
            if null != fd:
                os.dup2(null, fd)
                os.close(null)


def take_list(name: str, folder: str) -> str:
    """The path of the list to cut: LIST itself when it is a regular
    file, else a copy in folder of what it holds (standard input for
    '-', a FIFO, a process substitution)."""
    if name == "":
        raise Failure("'': no such file")
    if name != "-":
        try:
            st = os.stat(name)
        except OSError as e:
            raise Failure(f"{name}: {reason(e)}")
        if stat.S_ISDIR(st.st_mode):
            raise Failure(f"{name}: is a folder, not a list")
        if stat.S_ISREG(st.st_mode):
            try:
                with open(name, "rb"):
                    return os.path.abspath(name)
            except OSError as e:
                raise Failure(f"{name}: {reason(e)}")
    copy = os.path.join(folder, "list")
    try:
        source = open(0, "rb", closefd=False) if name == "-" else open(name, "rb")
        with source, open(copy, "wb") as out:
            shutil.copyfileobj(source, out, 1 << 20)
    except OSError as e:
        raise Failure(f"{'standard input' if name == '-' else name}: {reason(e)}")
    return copy
