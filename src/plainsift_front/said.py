"""What a run over many machines says, and the status it ends with:
one line on standard error a thing said, prefixed with the program's
name, and one error type that ends the run with its line and status."""

import os
import signal
from collections.abc import Callable


# Exit statuses, as the manual pages state them.
OK, UNREAD, CANNOT_RUN, LOST = 0, 1, 2, 3
SIGNAL_STATUS = {signal.SIGINT: 130, signal.SIGTERM: 143, signal.SIGHUP: 129}
PIPE_CLOSED = 141


class Speaker:
    """One line on standard error for each thing said, prefixed with
    the program's name; control characters shown as '?'."""

    def __init__(self, me: str) -> None:
        self.me = me

    def say(self, text: object) -> None:
        text = "".join("?" if ord(c) < 32 or ord(c) == 127 else c for c in str(text))
        write_all(2, f"{self.me}: {text}\n".encode(errors="surrogateescape"), quiet=True)


class Failure(Exception):
    """What ends a run with a line and a status: raised where the run
    cannot go on, said and turned into the status by the program's
    main."""

    def __init__(self, line: str, status: int = CANNOT_RUN) -> None:
        super().__init__(line)
        self.line, self.status = line, status


def ended(sp: Speaker, run: Callable[[], int]) -> int:
    """The status of run(), a function of no arguments, with the line of
    a Failure said; Ctrl-C where no handler is set ends with 130."""
    try:
        return run()
    except Failure as f:
        sp.say(f.line)
        return f.status
    except KeyboardInterrupt:
        return SIGNAL_STATUS[signal.SIGINT]


def reason(e: OSError) -> str:
    """The system's words for an OSError."""
    return os.strerror(e.errno) if e.errno else str(e)


def write_all(fd: int, data: bytes, quiet: bool = False) -> None:
    """Writes data to fd whole; with quiet, a failure is ignored, as a
    line on a closed standard error is."""
    view = memoryview(data)
    try:
        while view:
            view = view[os.write(fd, view):]
    except OSError:
        if not quiet:
            raise


def last_line(output: bytes) -> str:
    """The last line of what a command said that is not blank, or ''."""
    lines = [l.strip() for l in output.decode(errors="replace").replace("\r", "\n").splitlines() if l.strip()]
    return lines[-1] if lines else ""
