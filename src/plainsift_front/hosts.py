"""plainsift-hosts: plainsift over many machines that mount the same file
system at the same path, by ssh, with GNU parallel handing out the chunks."""

import argparse
import json
import os
import re
import shlex
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from typing import IO

from .check import check_script, read_check
from .chunks import CHUNKS_A_SLOT, cut, first_and_last, lines_for_nul, probes, records
from .folders import chunk_folder, private_folder
from .job import REFUSED, Tries, give_script, on_host
from .options import program_to_carry, run_program
from .order import Order, misread, status_of
from .said import Failure, OK, Speaker, UNREAD, last_line, reason, write_all
from .streams import take_list
from .watch import Watcher, on_signals, start


ME = "plainsift-hosts"
USAGE = f"""usage: {ME} [--dry-run] [-0] [--ssh COMMAND] [--connect-timeout S] HOSTS [PROGRAM] [LIST]

Runs PROGRAM over the names of LIST (a file or a pipe; standard input
when it is missing or -) on the hosts, and writes what one run would.
HOSTS is a file of hosts, one a line, when it names a file; else hosts
separated by commas: 8/host1 gives host1 8 job slots, a host alone as
many as it has cores, and : is this machine. Every host must mount the
files at the same path as here, and see the current directory.

  PROGRAM         the filter to carry to the hosts (default: the
                  plainsift installed beside {ME}, or plainsift0 with -0);
                  a statically linked one runs on hosts with nothing
                  installed
  -0              the list's names end with NUL bytes (plainsift0)
  --dry-run       check that each host sees the files and can run the
                  program, and run nothing
  --ssh COMMAND   the ssh command (default: $PLAINSIFT_SSH, else ssh)
  --connect-timeout S
                  how long a host may take to answer, 1 to 3600 s
                  (default: 10 s)
  --help          this text

The status is 0, 1 when names could not be read or a host cannot take
part, 2 when the run cannot be made, 3 when chunks failed on every try.
See plainsift-hosts(1).
"""

TRIES = 3

# A host's connection outlives the run by this much at most when the
# run and its clean-up are both killed; every job renews it.
PERSIST = 30

# A connection that does not answer 3 checks 5 s apart is dropped.
ALIVE = ["-o", "ServerAliveInterval=5", "-o", "ServerAliveCountMax=3"]
MOST_SLOTS = 1000
# The least size of a chunk beyond the first of a job slot.
SPARE_CHUNK_BYTES = 256 * 1024
MOST_CONNECT_TIMEOUT = 3600

# How long a host's check may take once it is connected.
CHECK_TIME = 20

# GNU parallel knows each host by a token of the run's own; its lines
# name the host instead.
TOKEN = "plainsift-host-{}"
TOKEN_PATTERN = re.compile(r"\bplainsift-host-(\d+)\b")

# What a session of the test of how many a host takes at once says
# once it is open; it then waits for its input to end.
SESSION_MARK = "plainsift-session"
SESSION_WAIT = 30


@dataclass
class Host:
    name: str
    ssh: list[str]
    login: str
    slots: int	# 0 for as many as its check counts cores
    local: bool = False
    token: str = ""
    socket: str = ""
    shared: bool = True	# its jobs go through its one connection
    problem: str | None = None

    def through(self, connect_timeout: int) -> list[str]:
        """The ssh command of a job on the host: through its connection,
        and never by a login of its own, which a failing proxy command
        refuses once the connection is gone; or, where the connection
        cannot be shared, a login bounded as the connection is."""
        if self.local:
            return []
        if not self.shared:
            return self.ssh + ["-o", "BatchMode=yes", "-o", f"ConnectTimeout={connect_timeout}", *ALIVE]
        return self.ssh + ["-o", "ControlPath=" + self.socket, "-o", "ControlMaster=no",
                           "-o", "ProxyCommand=false"]


def main(argv: list[str], here: str) -> int:
    """The run of the command line argv, for a launcher in the folder
    here; its status."""
    return run_program(ME, run_hosts, argv, here)


def run_hosts(sp: Speaker, argv: list[str], here: str) -> int:
    opts = parse(argv, here)
    hosts = read_hosts(opts)
    if shutil.which("parallel") is None:
        raise Failure("GNU parallel is not installed (apt-get install parallel)")
    watcher = Watcher()
    on_signals()
    try:
        return run(Run(sp, opts, hosts, watcher))
    finally:
        watcher.clean_up()


@dataclass
class Options:
    dry_run: bool = False
    nul: bool = False
    connect_timeout: int = 10
    ssh: list[str] = field(default_factory=list)
    hosts: str = ""
    program: str = ""
    list: str = "-"


def parse(argv: list[str], here: str) -> Options:
    """The options, as argparse finds them, with the lines of old: an
    option without its value, one that is no option, and a wrong count
    of words, which gets the usage."""
    p = argparse.ArgumentParser(prog=ME, add_help=False, allow_abbrev=False, exit_on_error=False)
    p.add_argument("--help", action="store_true")
    p.add_argument("--dry-run", action="store_true")
    p.add_argument("-0", dest="nul", action="store_true")
    p.add_argument("--ssh", default=os.environ.get("PLAINSIFT_SSH") or "ssh")
    p.add_argument("--connect-timeout")
    p.add_argument("words", nargs=argparse.REMAINDER)
    try:
        ns, unknown = p.parse_known_args(argv)
    except argparse.ArgumentError as e:
        raise Failure(f"{e.argument_name} needs a value")
    words = unknown + ns.words
    if ns.help:
        write_all(1, USAGE.encode(), quiet=True)
        raise SystemExit(0)
    if words[:1] == ["--"]:
        words = words[1:]
    elif words and words[0].startswith("-") and len(words[0]) > 1:
        raise Failure(f"{words[0]}: no such option; see {ME} --help")
    if not 1 <= len(words) <= 3:
        write_all(2, USAGE.encode(), quiet=True)
        raise SystemExit(2)
    o = Options(dry_run=ns.dry_run, nul=ns.nul, ssh=ssh_words(ns.ssh), hosts=words[0])
    if ns.connect_timeout is not None:
        o.connect_timeout = connect_timeout(ns.connect_timeout)
    o.program, o.nul = program_to_carry(words[1] if len(words) > 1 else None, o.nul, here)
    o.list = words[2] if len(words) > 2 else "-"
    return o


def connect_timeout(value: str) -> int:
    if not re.fullmatch(r"[1-9][0-9]{0,3}", value) or int(value) > MOST_CONNECT_TIMEOUT:
        raise Failure(f"--connect-timeout {value}: not a whole number of seconds from 1 to {MOST_CONNECT_TIMEOUT}")
    return int(value)


def ssh_words(ssh: str) -> list[str]:
    """The ssh command, split as a shell would split it."""
    try:
        words = shlex.split(ssh)
    except ValueError as e:
        raise Failure(f"--ssh {ssh}: {e}")
    if not words:
        raise Failure("--ssh names no command")
    return words


def read_hosts(o: Options) -> list[Host]:
    """The hosts, each once: entries that name the same user, host and
    port, as ssh resolves them, are one host with their slots added."""
    if os.path.isfile(o.hosts) or (os.path.exists(o.hosts) and not os.path.isdir(o.hosts)):
        try:
            with open(o.hosts, encoding="utf-8", errors="surrogateescape") as f:
                entries = [line.split("#", 1)[0].strip() for line in f]
        except OSError as e:
            raise Failure(f"{o.hosts}: {reason(e)}")
    else:
        entries = [e.strip() for e in o.hosts.split(",")]
    entries = [e for e in entries if e]
    if not entries:
        write_all(2, USAGE.encode(), quiet=True)
        raise SystemExit(2)
    hosts: list[Host] = []
    by_key: dict[tuple[str | None, ...], Host] = {}
    for entry in entries:
        h = host_of(entry, o.ssh)
        key = ("local",) if h.local else resolved(h, entry)
        if key in by_key:
            same = by_key[key]
            same.slots = 0 if not same.slots or not h.slots else same.slots + h.slots
            if same.slots > MOST_SLOTS:
                raise Failure(f"{same.name}: {same.slots} job slots in all; a host takes at most {MOST_SLOTS}")
            continue
        by_key[key] = h
        hosts.append(h)
    for i, h in enumerate(hosts):
        h.token = TOKEN.format(i + 1)
    return hosts


def host_of(entry: str, ssh: list[str]) -> Host:
    """One entry, in the forms GNU parallel takes: [N/][SSH-COMMAND ]LOGIN
    or [N/]:."""
    if entry.startswith("@"):
        raise Failure(f"{entry}: host groups are not taken here; name the hosts themselves")
    m = re.fullmatch(r"(?:([0-9]+)/)?(.+)", entry)
    assert m, "an entry holds a character at least"
    slots = int(m.group(1)) if m.group(1) else 0
    rest = m.group(2).strip()
    if m.group(1) and slots == 0:
        raise Failure(f"{entry}: a host with no job slots")
    if slots > MOST_SLOTS:
        raise Failure(f"{entry}: {slots} job slots; a host takes at most {MOST_SLOTS}")
    if rest == ":":
        return Host("this machine", [], ":", slots or min(MOST_SLOTS, len(os.sched_getaffinity(0))), local=True)
    try:
        words = shlex.split(rest)
    except ValueError as e:
        raise Failure(f"{entry}: {e}")
    return Host(words[-1], words[:-1] or ssh, words[-1], slots)


def resolved(h: Host, entry: str) -> tuple[str | None, str | None, str | None]:
    """The user, host name and port that ssh would connect to."""
    try:
        r = subprocess.run(h.ssh + ["-G", h.login], stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=30)
    except subprocess.TimeoutExpired:
        raise Failure(f"{entry}: {shlex.join(h.ssh)} -G gave no answer within 30 s")
    except OSError as e:
        raise Failure(f"{entry}: cannot run its ssh command {h.ssh[0]}: {reason(e)}")
    if r.returncode != 0:
        why = r.stderr.decode(errors="replace").strip().splitlines()
        raise Failure(f"{h.name}: {shlex.join(h.ssh)} -G: {why[-1] if why else f'status {r.returncode}'}")
    config = dict(line.split(" ", 1) for line in r.stdout.decode(errors="replace").splitlines() if " " in line)
    return (config.get("user"), config.get("hostname"), config.get("port"))


@dataclass
class Run:
    """What every step of a run needs: the speaker, the options, the
    hosts, the watcher, and the folders and program once made."""
    sp: Speaker
    o: Options
    hosts: list[Host]
    watcher: Watcher
    private: str = ""
    chunks_dir: str = ""
    cwd: str = ""
    program: str = ""
    list_path: str = ""


class Started:
    """Commands run at once, each in a process group of its own that
    the watcher knows, with their output in files."""

    def __init__(self, watcher: Watcher, folder: str) -> None:
        self.watcher, self.folder = watcher, folder
        self.runs: list[tuple[subprocess.Popen[bytes] | None, IO[bytes]]] = []

    def start(self, cmd: list[str], stdin: int = subprocess.DEVNULL, script: bytes | None = None) -> int:
        """Starts cmd, given script on its standard input where there is
        one; the number of the run."""
        out = tempfile.TemporaryFile(dir=self.folder)
        try:
            p = start(self.watcher, cmd, stdin=subprocess.PIPE if script is not None else stdin, stdout=out,
                      stderr=subprocess.STDOUT)
            if script is not None:
                give_script(p, script)
        except OSError as e:
            out.write(f"{cmd[0]}: {reason(e)}\n".encode())
            p = None
        self.runs.append((p, out))
        return len(self.runs) - 1

    def said(self, i: int) -> bytes:
        """What run i has written so far."""
        return os.pread(self.runs[i][1].fileno(), 1 << 16, 0)

    def wait(self, timeout: float) -> list[tuple[int | None, bytes]]:
        """Each run's status (None past the time limit, when it is
        stopped) and output."""
        deadline = time.monotonic() + timeout
        results: list[tuple[int | None, bytes]] = []
        for p, out in self.runs:
            status: int | None = 255
            if p:
                try:
                    status = p.wait(max(0.0, deadline - time.monotonic()))
                except subprocess.TimeoutExpired:
                    stop(p)
                    status = None
                self.watcher.tell("ended", p.pid)
            out.seek(0)
            results.append((status, out.read()))
            out.close()
        return results


def stop(p: subprocess.Popen[bytes]) -> None:
    """Stops a command's process group: TERM, then KILL a second later."""
    try:
        os.killpg(p.pid, signal.SIGTERM)
        p.wait(1)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        p.wait()
    except OSError:
        p.wait()


def is_socket(path: str) -> bool:
    try:
        return stat.S_ISSOCK(os.stat(path).st_mode)
    except (OSError, TypeError):
        return False


def check_hosts(r: Run, seen: list[str]) -> None:
    """Each host runs the check script; a remote host's first session
    makes its one connection, with a time limit. A host's problems are
    its own, and a host alone gets its cores as slots."""
    timeout = r.o.connect_timeout
    script = os.fsencode(check_script(r.cwd, r.chunks_dir, r.program, r.o.program, seen))
    started = Started(r.watcher, r.private)
    for i, h in enumerate(r.hosts):
        if h.local:
            started.start(on_host([], "", True), script=script)
            continue
        h.socket = os.path.join(r.private, f"s{i + 1}")
        r.watcher.tell("connection", h.ssh, h.socket, h.login)
        started.start(on_host(h.ssh + ["-o", "ControlMaster=yes", "-o", "ControlPath=" + h.socket,
                                       "-o", f"ControlPersist={PERSIST}", "-o", f"ConnectTimeout={timeout}",
                                       *ALIVE], h.login, False), script=script)
    for h, (status, output) in zip(r.hosts, started.wait(timeout + CHECK_TIME)):
        connected = h.local or is_socket(h.socket)
        problems, cores = read_check(output)
        if status == 0 and cores:
            h.slots = h.slots or min(cores, MOST_SLOTS)
        elif status is None:
            h.problem = (f"did not finish its check within {timeout + CHECK_TIME} s" if connected
                         else f"cannot be reached: no answer within {timeout} s")
        elif problems and status != 255:
            h.problem = problems[0]
        elif not connected and problems:
            h.problem = f"cannot be reached: {problems[-1]}"
        else:
            why = f": {problems[-1]}" if problems else ""
            h.problem = f"cannot be reached (ssh ended with status {status}{why})"
        # A connection that cannot be shared: each job logs in on its
        # own, and the host is said once.
        if not h.local and not h.problem and not connected:
            h.shared = False
            r.sp.say(f"{h.name}: its connection cannot be shared; each job logs in on its own")


def sessions(r: Run, most: int) -> None:
    """Each host whose jobs share its connection gets as many job slots
    as its ssh server lets sessions be open at once over it (up to most,
    the chunks there are): all its sessions are held open together, all
    hosts tried at the same time, until each has opened or been
    refused."""
    tried = [h for h in r.hosts if not h.local and not h.problem and h.shared and min(h.slots, most) > 1]
    held, results = hold_sessions(r, tried, most)
    opened = {h.token: 0 for h in tried}
    ends: dict[str, tuple[int | None, bytes]] = {}
    for h, i in held:
        status, output = results[i]
        if SESSION_MARK.encode() + b"\n" in output:
            opened[h.token] += 1
        else:
            ends.setdefault(h.token, (status, output))
    for h in tried:
        n, wanted = opened[h.token], min(h.slots, most)
        if n == 0:
            h.problem = refused_why(*ends[h.token])
        elif n < wanted:
            r.sp.say(f"{h.name}: its ssh server allows {n} sessions at once (MaxSessions), "
                     f"fewer than its {wanted} job slots: it gets {n}")
            h.slots = n


def hold_sessions(r: Run, tried: list[Host], most: int) -> tuple[list[tuple[Host, int]], list[tuple[int | None, bytes]]]:
    """Each host's sessions opened together and held until each has
    opened or ended, then closed: which run is whose, and each run's
    status and output."""
    started = Started(r.watcher, r.private)
    held = []
    for h in tried:
        for _ in range(min(h.slots, most)):
            i = started.start(on_host(h.through(r.o.connect_timeout), h.login, False,
                                      f"echo {SESSION_MARK}; exec cat >/dev/null"), stdin=subprocess.PIPE)
            held.append((h, i))
    deadline = time.monotonic() + SESSION_WAIT
    undecided = {i for _, i in held}
    while undecided and time.monotonic() < deadline:
        for i in list(undecided):
            p = started.runs[i][0]
            if p is None or p.poll() is not None or SESSION_MARK.encode() + b"\n" in started.said(i):
                undecided.discard(i)
        if undecided:
            time.sleep(0.02)
    for p, _ in started.runs:
        if p and p.stdin:
            p.stdin.close()
    return held, started.wait(5)


def refused_why(status: int | None, output: bytes) -> str:
    """Why a host opened no session, from how its first one ended."""
    if REFUSED in output:
        return "refused every session over its connection"
    if status is None:
        return f"opened no session within {SESSION_WAIT} s"
    why = f": {last_line(output)}" if last_line(output) else ""
    return f"cannot be reached (ssh ended with status {status}{why})"


def run(r: Run) -> int:
    r.private = private_folder(ME)
    r.watcher.tell("folder", r.private)
    r.chunks_dir = chunk_folder()
    r.watcher.tell("folder", r.chunks_dir)
    r.cwd = os.getcwd()
    r.list_path = list_path = take_list(r.o.list, r.chunks_dir)
    r.program = os.path.join(r.chunks_dir, os.path.basename(r.o.program))
    try:
        shutil.copy(r.o.program, r.program)
    except OSError as e:
        raise Failure(f"{r.o.program}: {reason(e)}")
    first, last = first_and_last(list_path, r.o.nul)

    check_hosts(r, probes(first, last))
    chunks = None
    if not r.o.dry_run and not any(h.problem for h in r.hosts):
        # No host needs more slots than chunks.
        chunks = cut(list_path, r.chunks_dir, chunk_count(sum(h.slots for h in r.hosts),
                                                          os.path.getsize(list_path)), r.o.nul)
        for h in r.hosts:
            h.slots = max(1, min(h.slots, len(chunks)))
    sessions(r, MOST_SLOTS if chunks is None else len(chunks))
    bad = [h for h in r.hosts if h.problem]
    for h in bad:
        r.sp.say(f"{h.name}: {h.problem}")
    if bad:
        return UNREAD
    if r.o.dry_run or not chunks:
        return OK
    return run_chunks(r, chunks)


def chunk_count(slots: int, size: int) -> int:
    """A chunk a job slot, and up to CHUNKS_A_SLOT, so that a job lost
    costs little and the hosts end together, where each chunk is still
    SPARE_CHUNK_BYTES or more of a list of size bytes: a small chunk costs
    more to start than to run."""
    return max(slots, min(CHUNKS_A_SLOT * slots, size // SPARE_CHUNK_BYTES))


def run_chunks(r: Run, chunks: list[str]) -> int:
    """GNU parallel hands the chunks to the hosts' job slots. What it is
    given is the run's own alone: the tokens of the hosts, the chunks'
    names, a fixed command and a wrapper as its ssh, which runs each job
    from the run's file instead of that command."""
    write_run_file(r, chunks)
    said = os.path.join(r.private, "parallel.said")
    jobs = start_parallel(r, chunks, said)
    order = Order(len(chunks))
    finished: dict[int, int] = {}
    failures: list[tuple[str, str]] = []
    follow_tries(r, jobs, order, finished, failures)
    r.watcher.tell("ended", jobs.pid)
    order.write_the_rest()
    names = {h.token: h.name for h in r.hosts}
    relay_parallel(r, said, names)
    if jobs.returncode < 0 or (jobs.returncode > 0 and len(finished) == len(chunks)) or jobs.returncode > 253:
        raise Failure(f"GNU parallel failed (status {jobs.returncode}), as it says above")
    status = status_of(r.sp, chunks, finished, [(names.get(t, t), line) for t, line in failures])
    return misread(r.sp, status, order, lines_for_nul(r.list_path, r.o.nul))


def write_run_file(r: Run, chunks: list[str]) -> None:
    """What each job needs, in the private folder: the names that frame
    an output, the folder, the program, the chunks and each host's ssh
    command."""
    os.mkdir(os.path.join(r.private, "out"))
    with open(os.path.join(r.private, "run.json"), "w") as f:
        json.dump({"frame": [record.decode("latin-1") for record in records(r.chunks_dir, r.o.nul)],
                   "cwd": r.cwd, "program": r.program, "chunks": [os.path.join(r.chunks_dir, c) for c in chunks],
                   "hosts": {h.token: {"ssh": h.through(r.o.connect_timeout), "login": h.login,
                                       "local": h.local} for h in r.hosts}}, f)


def start_parallel(r: Run, chunks: list[str], said: str) -> subprocess.Popen[bytes]:
    """GNU parallel started over the chunks, its words in the file said,
    with the wrapper that runs a job as its ssh."""
    wrapper = os.path.join(r.private, "ssh")
    package = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
    job = f"import sys; sys.path.insert(0, {package!r}); from plainsift_front import job; sys.exit(job.main(sys.argv[1:]))"
    with open(wrapper, "w") as f:
        # parallel's test of how many logins a host takes at once, made
        # as many times as the host has slots before any job, is
        # answered here, as a host would, for the run made it itself.
        f.write("#!/bin/sh\n"
                "if [ -z \"${PARALLEL_SEQ:-}\" ]; then\n"
                "  case \"$*\" in \"$1 -- exec echo simultaneouslogin\"|\"$1 exec echo simultaneouslogin\")\n"
                "    echo simultaneouslogin; exit 0 ;;\n"
                "  esac\n"
                "fi\n"
                f"exec {shlex.quote(sys.executable)} -I -S -c {shlex.quote(job)} {shlex.quote(r.private)} \"$@\"\n")
    os.chmod(wrapper, 0o755)
    env = dict(os.environ, PARALLEL_HOME=os.path.join(r.private, "parallel"), TMPDIR=r.private)
    # Without HOME, as from cron, parallel warns on every run; ssh finds
    # the home in the password database, and so does this.
    env.setdefault("HOME", os.path.expanduser("~"))
    env.pop("PARALLEL", None)
    cmd = ["parallel", "--will-cite", "--ssh", wrapper,
           "-S", ",".join(f"{h.slots}/{h.token}" for h in r.hosts),
           "--retries", str(TRIES), "true", ":::", *chunks]
    try:
        with open(said, "wb") as err:
            return start(r.watcher, cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err, env=env)
    except OSError as e:
        raise Failure(f"parallel: {reason(e)}")


def follow_tries(r: Run, jobs: subprocess.Popen[bytes], order: Order, finished: dict[int, int],
                 failures: list[tuple[str, str]]) -> None:
    """The jobs' tries as they end, until GNU parallel has: each chunk
    done is written in order, each failed try noted with its host's
    token and its program's last line. The records are read once more
    after parallel has ended."""
    tries = Tries(os.path.join(r.private, "tries"))
    while True:
        ended = jobs.poll() is not None
        for t in tries.new():
            if "span" in t:
                finished[t["seq"] - 1] = t["status"]
                out = os.path.join(r.private, "out", str(t["seq"]))
                order.done(t["seq"] - 1, out, t["span"], out + ".said")
            else:
                failures.append((t["token"], t["line"]))
        if ended:
            return
        time.sleep(0.02)


def relay_parallel(r: Run, said: str, names: dict[str, str]) -> None:
    """What GNU parallel said, its hosts named as the user named them."""
    by_name = (lambda m: names.get(TOKEN.format(m.group(1)), m.group(0)))
    with open(said, "rb") as f:
        for line in f.read().decode(errors="replace").splitlines():
            if line.strip():
                r.sp.say(TOKEN_PATTERN.sub(by_name, line))
