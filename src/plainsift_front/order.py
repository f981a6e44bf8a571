"""The chunks' outputs written in the order of the list, and the status
of the run from what became of each chunk."""

import errno
import os

from .chunks import LINES_FOR_NUL, Mapped
from .said import Failure, LOST, OK, PIPE_CLOSED, UNREAD, Speaker, reason, write_all


class Order:
    """Writes the chunks' outputs to standard output in the order of
    the list, each as soon as it and every chunk before it are done,
    with what the program said of it on standard error."""

    def __init__(self, count: int) -> None:
        self.count, self.next = count, 0
        self.ready: dict[int, tuple[str, tuple[int, int], str | None]] = {}
        self.written = 0

    def done(self, index: int, path: str, span: tuple[int, int], said: str | None = None) -> None:
        """Chunk index is done: its output lies in path at span, a pair
        of offsets, and what the program said of it in the file said."""
        self.ready[index] = (path, span, said)
        self.write_ready()

    def write_ready(self) -> None:
        while self.next in self.ready:
            self._write(*self.ready.pop(self.next))
            self.next += 1

    def write_the_rest(self) -> None:
        """At the end: what is left, without the chunks that were lost."""
        for i in range(self.next, self.count):
            if i in self.ready:
                self._write(*self.ready.pop(i))
        self.next = self.count

    def _write(self, path: str, span: tuple[int, int], said: str | None) -> None:
        begin, end = span
        self.written += end - begin
        try:
            with Mapped(path) as data:
                for at in range(begin, end, 1 << 20):
                    write_all(1, data[at:min(end, at + (1 << 20))])
            os.unlink(path)
        except BrokenPipeError:
            raise SystemExit(PIPE_CLOSED)
        except OSError as e:
            if e.errno == errno.EPIPE:
                raise SystemExit(PIPE_CLOSED)
            raise Failure(f"write error: {reason(e)}")
        if said:
            relay(said)


def relay(path: str) -> None:
    """What a program said, from the file path, on standard error."""
    try:
        with open(path, "rb") as f:
            write_all(2, f.read(), quiet=True)
        os.unlink(path)
    except OSError:
        pass


def status_of(sp: Speaker, chunks: list[str], finished: dict[int, int], failures: list[tuple[str, str]],
              again: str = " ran again elsewhere") -> int:
    """The run's status from what became of each chunk, and the lines
    that say it. finished maps a chunk's index to its program's status
    (0 or 1); failures is a list of (host, line) for each try that
    failed, line the last that the try said, or ''. A host's tries are
    counted once for each line they ended with."""
    tries: dict[str, dict[str, int]] = {}
    for host, line in failures:
        by_line = tries.setdefault(host, {})
        by_line[line] = by_line.get(line, 0) + 1
    lost = len(chunks) - len(finished)
    for host, by_line in sorted(tries.items()):
        for line, n in by_line.items():
            why = f" ({line})" if line else ""
            ran = f"; {'it' if n == 1 else 'they'}{again}" if lost == 0 else ""
            sp.say(f"{host} failed {n} {'try' if n == 1 else 'tries'}{why}{ran}")
    if lost:
        sp.say(f"{lost} of {len(chunks)} chunks failed on every try: the output lacks them")
        return LOST
    return UNREAD if any(s == 1 for s in finished.values()) else OK


def misread(sp: Speaker, status: int, order: Order, lines: bool) -> int:
    """The run's status, 1 with a line where the list was one of lines
    read for NUL-separated names and its one name did not pass."""
    if lines and status == OK and order.written == 0:
        sp.say(LINES_FOR_NUL)
        return UNREAD
    return status
