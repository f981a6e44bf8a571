"""One try of a chunk of plainsift-hosts, run by GNU parallel as its ssh:
the chunk of parallel's job is run, on the job's host, from the run's own
file, never from the command parallel was given."""

import ctypes
import json
import os
import shlex
import signal
import subprocess
import time
from typing import IO, Any

from .chunks import framed
from .said import last_line


# A session that the host's ssh server refused for want of room is
# asked for again, so long as this.
REFUSED = b"Session open refused by peer"
REFUSED_WAIT = 10


# How a host runs a script of the run: sh reads it from standard input,
# so no folder, program or chunk of a user's stands in a command line
# that ssh, a login shell or GNU parallel is given.
FROM_INPUT = "sh -s"


def on_host(prefix: list[str], login: str, local: bool, command: str = FROM_INPUT) -> list[str]:
    """The command line that runs command, a line of sh that names
    nothing of the user's, on a host, as every check and job is run:
    here by sh, there by ssh through prefix, the host's ssh command."""
    if local:
        return ["sh", "-s"] if command == FROM_INPUT else ["sh", "-c", command]
    return prefix + [login, "--", command]


def give_script(p: subprocess.Popen[bytes], script: bytes) -> None:
    """Hands script to the sh -s of p, on its standard input, and ends
    that input; a command that ended before reading it has failed, as
    its status says."""
    assert p.stdin is not None, "started with a pipe for the script"
    try:
        p.stdin.write(script)
        p.stdin.close()
    except BrokenPipeError:
        pass


class Tries:
    """The records of the jobs' tries, a line of JSON each, as the jobs
    append them; new() gives those not read before."""

    def __init__(self, path: str) -> None:
        self.path, self.at = path, 0

    def new(self) -> list[dict[str, Any]]:
        try:
            with open(self.path, "rb") as f:
                f.seek(self.at)
                data = f.read()
        except FileNotFoundError:
            return []
        whole = data[:data.rfind(b"\n") + 1]
        self.at += len(whole)
        return [json.loads(line) for line in whole.splitlines() if line.strip()]


def append(path: str, record: dict[str, Any]) -> None:
    """Appends a record of one line in one write, which the other jobs'
    appends do not split."""
    fd = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o600)
    try:
        os.write(fd, (json.dumps(record) + "\n").encode())
    finally:
        os.close(fd)


PR_SET_PDEATHSIG = 1


def die_with_parent() -> None:
    """This process is killed when its parent ends."""
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def alive(pid: int) -> bool:
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False
    except OSError:
        return True


def run_while(parallel: int, cmd: list[str], script: bytes, out: IO[bytes], err: IO[bytes]) -> int | None:
    """The status of cmd, given script on its standard input, or None
    when GNU parallel (the pid parallel) ended first, which also ends
    cmd: a job outlives neither this process nor parallel, which may have
    started it through a shell."""
    try:
        p = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=out, stderr=err, preexec_fn=die_with_parent)
    except OSError:
        return 255
    give_script(p, script)
    while True:
        try:
            return p.wait(0.2)
        except subprocess.TimeoutExpired:
            if not alive(parallel):
                p.kill()
                p.wait()
                return None


def main(argv: list[str]) -> int:
    """One try of a chunk, as GNU parallel's ssh: PRIVATE TOKEN -- COMMAND.
    The command is parallel's wrapping of the run's fixed one, and is not
    run: the chunk of parallel's job is, on the token's host. Its output
    is taken when the program read the whole chunk and ended 0 or 1; any
    other end is the host's or its connection's failure, and parallel
    tries the chunk again elsewhere."""
    private, token = argv[0], argv[1]
    die_with_parent()
    seq, parallel = os.environ.get("PARALLEL_SEQ"), os.environ.get("PARALLEL_PID", "")
    # parallel's test of a host's logins is answered by the wrapper's sh.
    if seq is None or not parallel.isdigit():
        return 255
    with open(os.path.join(private, "run.json")) as f:
        info = json.load(f)
    h = info["hosts"][token]
    q = shlex.quote
    script = f"cd {q(info['cwd'])} && exec {q(info['program'])} < {q(info['chunks'][int(seq) - 1])}\n"
    part = os.path.join(private, "out", f"{seq}.{token}.{os.getpid()}")
    status, said = run_taking_room(int(parallel), on_host(h["ssh"], h["login"], h["local"]), os.fsencode(script), part)
    if status is None:
        return 255
    start, end = (r.encode("latin-1") for r in info["frame"])
    span = framed(part, (start, end)) if status in (0, 1) else None
    tries = os.path.join(private, "tries")
    if span:
        done = os.path.join(private, "out", seq)
        os.rename(part + ".said", done + ".said")
        os.rename(part, done)
        append(tries, {"seq": int(seq), "token": token, "status": status, "span": list(span)})
        return 0
    os.unlink(part)
    os.unlink(part + ".said")
    append(tries, {"seq": int(seq), "token": token, "status": status, "line": last_line(said)})
    return status if 1 < status < 256 else 255


def run_taking_room(parallel: int, cmd: list[str], script: bytes, part: str) -> tuple[int | None, bytes]:
    """The status of cmd, given script, and what it said, its output in
    part and its words in
    part.said; a session refused for want of room is asked for again
    while REFUSED_WAIT lasts, and costs no try. None, and neither file,
    when GNU parallel ended first."""
    deadline = time.monotonic() + REFUSED_WAIT
    while True:
        with open(part, "wb") as out, open(part + ".said", "w+b") as err:
            status = run_while(parallel, cmd, script, out, err)
            err.seek(0)
            said = err.read()
        if status is None:
            os.unlink(part)
            os.unlink(part + ".said")
            return None, said
        if status != 255 or REFUSED not in said or time.monotonic() > deadline:
            return status, said
        time.sleep(0.1)
