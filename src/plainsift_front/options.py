"""What the two programs' command lines share: the program they carry to
the machines, and whether it reads NUL-separated names."""

import os

from .said import Failure


def program_to_carry(given: str | None, nul: bool, here: str) -> tuple[str, bool]:
    """The program to carry, as given or the filter installed beside the
    launcher in here (plainsift0 with nul), checked; and whether it
    reads NUL-separated names, as plainsift0, its static build and
    wrappers named for it do."""
    program = given or os.path.join(here, "plainsift0" if nul else "plainsift")
    if not (os.path.isfile(program) and os.access(program, os.X_OK)):
        raise Failure(f"{program}: no program to run there")
    return program, nul or "plainsift0" in os.path.basename(program)
