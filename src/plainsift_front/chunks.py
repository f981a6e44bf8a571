"""The list cut into chunks at name boundaries, each between the names
that start and end a chunk, and the program's output found between
them."""

import mmap
import os
import re

# A file's bytes as mapped, or b'' for an empty one.
Bytes = bytes | mmap.mmap


# The first and last names of every chunk: files of the chunk folder
# that pass. A chunk's output is what the program wrote between the two:
# one that lacks the last comes from a program that stopped before the
# end of its chunk, as plainsift does when the file system it reads
# fails, and is run again elsewhere; what comes before the first, as a
# host's login shell may print, is not the program's.
START_NAME, END_NAME = "start", "end"
START_TEXT = b"this file starts a chunk of the list\n"
END_TEXT = b"this file ends a chunk of the list\n"

# Chunks for each slot at most, so that a job lost costs little and the
# machines end together.
CHUNKS_A_SLOT = 3

# The blanks that end a name for plainsift; plainsift0 takes NUL bytes.
BLANKS = b" \t\n\v\f\r"
NOT_BLANK = re.compile(rb"[^ \t\n\v\f\r]+")
BLANK = re.compile(rb"[ \t\n\v\f\r]")


def ends(nul: bool) -> tuple[bytes, re.Pattern[bytes]]:
    """The separator of names, and a pattern of what is none."""
    return (b"\0", re.compile(rb"[^\0]+")) if nul else (b"\n", NOT_BLANK)


def next_boundary(data: Bytes, at: int, nul: bool) -> int:
    """The offset just past the first separator at or after at."""
    if nul:
        i = data.find(b"\0", at)
    else:
        m = BLANK.search(data, at)
        i = m.start() if m else -1
    return len(data) if i < 0 else i + 1


def cut(list_path: str, folder: str, count: int, nul: bool) -> list[str]:
    """Cuts the list into at most count chunks of about the same size,
    at name boundaries, each between the names that start and end a
    chunk. Returns the chunks' file names, chunk.0000 and on, in order."""
    sep, name_pattern = ends(nul)
    for name, text in ((START_NAME, START_TEXT), (END_NAME, END_TEXT)):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(text)
    start, end = records(folder, nul)
    chunks: list[str] = []
    at = 0
    with Mapped(list_path) as data:
        for k in range(1, count + 1):
            # As split -n l/COUNT: each chunk ends at the first boundary
            # from its share of the bytes on.
            to = len(data) if k == count else max(at, next_boundary(data, k * len(data) // count - 1, nul))
            piece = data[at:to]
            at = to
            if not name_pattern.search(piece):
                continue
            name = f"chunk.{len(chunks):04d}"
            with open(os.path.join(folder, name), "wb") as out:
                out.write(start)
                out.write(piece)
                last = piece[-1:]
                if last != sep and (nul or last not in BLANKS):
                    out.write(sep)
                out.write(end)
            chunks.append(name)
    return chunks


# plainsift0 takes a list of lines as one name, and says so when it does
# not pass; the chunks' own names would hide that from it.
LINES_FOR_NUL = "no NUL byte in the list; for names one a line use plainsift"


def lines_for_nul(list_path: str, nul: bool) -> bool:
    """Whether list_path, read for NUL-separated names, is plainly a
    list of lines: it holds no NUL byte, and a line feed."""
    if not nul:
        return False
    with Mapped(list_path) as data:
        return data.find(b"\0") < 0 and data.find(b"\n") >= 0


def first_and_last(list_path: str, nul: bool) -> tuple[bytes | None, bytes | None]:
    """The first and last names of the list, or None."""
    _, name_pattern = ends(nul)
    with Mapped(list_path) as data:
        head = name_pattern.search(data[:65536])
        tail = name_pattern.findall(data[-65536:])
    return (head.group() if head else None), (tail[-1] if tail else None)


class Mapped:
    """A file's bytes, mapped while in use; b'' for an empty file."""

    def __init__(self, path: str) -> None:
        self.file = open(path, "rb")
        size = os.fstat(self.file.fileno()).st_size
        self.data: Bytes = mmap.mmap(self.file.fileno(), 0, prot=mmap.PROT_READ) if size else b""

    def __enter__(self) -> Bytes:
        return self.data

    def __exit__(self, *_: object) -> None:
        if isinstance(self.data, mmap.mmap):
            self.data.close()
        self.file.close()


def records(folder: str, nul: bool) -> tuple[bytes, bytes]:
    """The lines that the program writes for the names that start and
    end a chunk."""
    start, end = (os.path.join(os.path.basename(folder), name).encode() + (b"\0" if nul else b"\n")
                  for name in (START_NAME, END_NAME))
    return start, end


def framed(path: str, frame: tuple[bytes, bytes]) -> tuple[int, int] | None:
    """Where the program's own output lies in the output file path, as
    (begin, end) offsets: after the first record of frame, up to the
    last; None when either is missing, as when the program stopped short
    of its chunk's end."""
    start, end = frame
    try:
        with Mapped(path) as data:
            begin = data.find(start)
            if begin < 0:
                return None
            begin += len(start)
            stop = data.rfind(end)
            # A record that follows no separator is the tail of a name.
            if stop < begin or (stop > begin and data[stop - 1:stop] not in (b"\n", b"\0")):
                return None
            return begin, stop
    except OSError:
        return None


def probes(first: bytes | None, last: bytes | None) -> list[str]:
    """What each machine must see: the list's first and last names, or
    their folders where the names are no files here."""
    out = []
    for name in (first, last):
        if name is None:
            continue
        path = os.fsdecode(name)
        if not os.path.lexists(path):
            path = os.path.dirname(path)
        if path and os.path.lexists(path) and path not in out:
            out.append(path)
    return out
