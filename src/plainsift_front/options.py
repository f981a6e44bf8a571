"""What the two programs share at their start: their main, the program
they carry to the machines, and whether it reads NUL-separated names."""

import os
from collections.abc import Callable

from .said import Failure, Speaker, ended
from .streams import standard_streams


def run_program(me: str, run: Callable[[Speaker, list[str], str], int], argv: list[str], here: str) -> int:
    """A front end's main, for a launcher in the folder here: its
    standard streams made safe, then run, a Failure's line said and its
    status returned."""
    standard_streams()
    sp = Speaker(me)
    return ended(sp, lambda: run(sp, argv, here))


def program_to_carry(given: str | None, nul: bool, here: str) -> tuple[str, bool]:
    """The program to carry, as given or the filter installed beside the
    launcher in here (plainsift0 with nul), checked; and whether it
    reads NUL-separated names, as plainsift0, its static build and
    wrappers named for it do."""
    program = given or os.path.join(here, "plainsift0" if nul else "plainsift")
    if not (os.path.isfile(program) and os.access(program, os.X_OK)):
        raise Failure(f"{program}: no program to run there")
    return program, nul or "plainsift0" in os.path.basename(program)
