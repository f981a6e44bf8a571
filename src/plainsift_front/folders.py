"""The two folders of a run: one of its own for what only this machine
needs, and one for the chunks under the current directory, which every
machine sees."""

import os
import re
import tempfile

from .said import Failure, reason


# A socket's path holds at most 107 bytes; ssh adds up to 17 while it
# makes one, and the sockets are named s1, s2 and so on.
SOCKET_FOLDER_MAX = 80

# The private folder's path goes into ssh's ControlPath, which reads
# quotes and % tokens, and into GNU parallel's options and the shell
# that runs them: it holds nothing but these.
PLAIN_PATH = re.compile(r"[A-Za-z0-9_./-]+")


def private_folder(me: str) -> str:
    """A folder of this run's own for what only this machine needs: the
    ssh sockets, GNU parallel's files, the chunks' outputs. In TMPDIR,
    or in /tmp where TMPDIR's path is too long for a socket's or holds
    anything but letters, digits and _ . / -."""
    tmpdir = os.environ.get("TMPDIR") or "/tmp"
    try:
        folder = tempfile.mkdtemp(prefix=me + ".", dir=tmpdir)
    except OSError as e:
        raise Failure(f"cannot make a folder in TMPDIR ({tmpdir}): {reason(e)}")
    if len(folder) <= SOCKET_FOLDER_MAX and PLAIN_PATH.fullmatch(folder):
        return folder
    os.rmdir(folder)
    try:
        return tempfile.mkdtemp(prefix=me + ".", dir="/tmp")
    except OSError as e:
        raise Failure(f"cannot make a folder in /tmp: {reason(e)}")


def chunk_folder() -> str:
    """The folder of the chunks, under the current directory, which
    every machine must see at the same path."""
    try:
        return tempfile.mkdtemp(prefix="plainsift-chunks.", dir=os.getcwd())
    except OSError as e:
        raise Failure(f"cannot make the chunk folder in the current directory ({os.getcwd()}): {reason(e)}")
