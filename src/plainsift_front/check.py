"""The check that a machine can take part: it sees the files and can run
the program."""

import re
import shlex


# The check's first line: what a host's login shell prints comes before.
CHECK_MARK = "plainsift-check"


def check_script(cwd: str, folder: str, program: str, shown: str, seen: list[str]) -> str:
    """The shell script that a machine runs to check that it can take
    part: it sees the current directory, the chunk folder and the names
    in seen, and can run the program (shown in its lines as shown, the
    user's name for it). Each problem is one line; the last line, when
    all is well, is 'cores N'."""
    q = shlex.quote
    not_mounted = "the file system is not mounted there?"
    lines = [
        f"echo {CHECK_MARK}",
        f"cd {q(cwd)} 2>/dev/null || {{ printf 'cannot see %s: {not_mounted}\\n' {q(cwd)}; exit 1; }}",
        f"for f in {' '.join(q(p) for p in [folder] + seen)}; do",
        f"  [ -e \"$f\" ] || [ -L \"$f\" ] || {{ case $f in /*) ;; *) f=$PWD/$f ;; esac; "
        f"printf 'cannot see %s: {not_mounted}\\n' \"$f\"; exit 1; }}",
        "done",
        f"if ! why=$({q(program)} -v </dev/null 2>&1 >/dev/null); then",
        "  case $why in",
        "  *'error while loading shared libraries: '*)",
        "    lib=${why#*error while loading shared libraries: }; lib=${lib%%:*}",
        f"    printf 'cannot run %s there: it needs %s, which is not installed there "
        f"(a statically linked program needs nothing)\\n' {q(shown)} \"$lib\" ;;",
        "  *)",
        f"    interpreter=$(sed -n '1s/^#![[:space:]]*\\([^[:space:]]*\\).*/\\1/p;q' {q(program)} 2>/dev/null)",
        "    if [ -n \"$interpreter\" ] && [ ! -x \"$interpreter\" ]; then",
        f"      printf 'cannot run %s there: its interpreter %s is not installed there\\n' {q(shown)} \"$interpreter\"",
        "    else",
        f"      printf 'cannot run %s there: another architecture?\\n' {q(shown)}",
        "    fi ;;",
        "  esac",
        "  exit 1",
        "fi",
        "echo \"cores $(getconf _NPROCESSORS_ONLN 2>/dev/null || nproc 2>/dev/null || echo 1)\"",
    ]
    return "\n".join(lines) + "\n"


def read_check(output: bytes) -> tuple[list[str], int | None]:
    """The problems a check said, and the cores it counted; what came
    before the check's first line is not its own."""
    lines = [l.strip() for l in output.decode(errors="replace").replace("\r", "\n").splitlines()]
    if CHECK_MARK in lines:
        lines = lines[lines.index(CHECK_MARK) + 1:]
    problems, cores = [], None
    for line in lines:
        m = re.fullmatch(r"cores (\d+)", line)
        if m:
            cores = int(m.group(1))
        elif line:
            problems.append(line)
    return problems, cores
