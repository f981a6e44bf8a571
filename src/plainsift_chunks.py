"""The rules that plainsift-hosts and plainsift-slurm share.

A run over many machines cuts the list into chunks at name boundaries,
in a folder under the current directory that every machine sees; checks
that each machine sees the files and can run the program; runs the
program on each chunk somewhere; writes the chunks' outputs in the
order of the list; and ends with a status that says what became of
them. Everything it makes here lies in two folders, removed however the
run ends, by a watcher process when the run itself is killed.
"""

import errno
import json
import mmap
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

# The first and last names of every chunk: files of the chunk folder
# that pass. A chunk's output is what the program wrote between the two:
# one that lacks the last comes from a program that stopped before the
# end of its chunk, as plainsift does when the file system it reads
# fails, and is run again elsewhere; what comes before the first, as a
# host's login shell may print, is not the program's.
START_NAME, END_NAME = "start", "end"
START_TEXT = b"this file starts a chunk of the list\n"
END_TEXT = b"this file ends a chunk of the list\n"

# The blanks that end a name for plainsift; plainsift0 takes NUL bytes.
BLANKS = b" \t\n\v\f\r"
NOT_BLANK = re.compile(rb"[^ \t\n\v\f\r]+")
BLANK = re.compile(rb"[ \t\n\v\f\r]")

# Exit statuses, as the manual pages state them.
OK, UNREAD, CANNOT_RUN, LOST = 0, 1, 2, 3
SIGNAL_STATUS = {signal.SIGINT: 130, signal.SIGTERM: 143, signal.SIGHUP: 129}
PIPE_CLOSED = 141


class Speaker:
    """One line on standard error for each thing said, prefixed with
    the program's name; control characters shown as '?'."""

    def __init__(self, me):
        self.me = me

    def say(self, text):
        text = "".join("?" if ord(c) < 32 or ord(c) == 127 else c for c in str(text))
        write_all(2, f"{self.me}: {text}\n".encode(errors="surrogateescape"), quiet=True)

    def fail(self, text, status=CANNOT_RUN):
        self.say(text)
        raise SystemExit(status)


def reason(e):
    """The system's words for an OSError."""
    return os.strerror(e.errno) if e.errno else str(e)


def write_all(fd, data, quiet=False):
    """Writes data to fd whole; with quiet, a failure is ignored, as a
    line on a closed standard error is."""
    view = memoryview(data)
    try:
        while view:
            view = view[os.write(fd, view):]
    except OSError:
        if not quiet:
            raise


def standard_streams():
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


# A socket's path holds at most 107 bytes; ssh adds up to 17 while it
# makes one, and the sockets are named s1, s2 and so on.
SOCKET_FOLDER_MAX = 80
# The private folder's path goes into ssh's ControlPath, which reads
# quotes and % tokens, and into GNU parallel's options and the shell
# that runs them: it holds nothing but these.
PLAIN_PATH = re.compile(r"[A-Za-z0-9_./-]+")


def private_folder(sp, me):
    """A folder of this run's own for what only this machine needs: the
    ssh sockets, GNU parallel's files, the chunks' outputs. In TMPDIR,
    or in /tmp where TMPDIR's path is too long for a socket's or holds
    anything but letters, digits and _ . / -."""
    tmpdir = os.environ.get("TMPDIR") or "/tmp"
    try:
        folder = tempfile.mkdtemp(prefix=me + ".", dir=tmpdir)
    except OSError as e:
        sp.fail(f"cannot make a folder in TMPDIR ({tmpdir}): {reason(e)}")
    if len(folder) <= SOCKET_FOLDER_MAX and PLAIN_PATH.fullmatch(folder):
        return folder
    os.rmdir(folder)
    try:
        return tempfile.mkdtemp(prefix=me + ".", dir="/tmp")
    except OSError as e:
        sp.fail(f"cannot make a folder in /tmp: {reason(e)}")


def chunk_folder(sp):
    """The folder of the chunks, under the current directory, which
    every machine must see at the same path."""
    try:
        return tempfile.mkdtemp(prefix="plainsift-chunks.", dir=os.getcwd())
    except OSError as e:
        sp.fail(f"cannot make the chunk folder in the current directory ({os.getcwd()}): {reason(e)}")


class Watcher:
    """A process of its own that outlives the run: told of every folder,
    process group and ssh connection as they are made, it removes and
    stops them if the run ends without doing so itself, even by
    SIGKILL. Made before any thread."""

    def __init__(self):
        read_end, self.write_end = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.close(self.write_end)
            _watch(read_end)
        os.close(read_end)
        self.pid = pid
        self.told = []

    def tell(self, kind, *what):
        self.told.append([kind, *what])
        os.write(self.write_end, (json.dumps([kind, *what]) + "\n").encode())

    def clean_up(self):
        """Stops, closes and removes what it was told of, then ends the
        watcher without a word; where a Slurm controller did not answer
        the cancel, the watcher goes on asking once this run has ended."""
        done = clean_up(self.told, patient=False)
        try:
            if done:
                self.tell("done")
            os.close(self.write_end)
            if done:
                os.waitpid(self.pid, 0)
        except OSError:
            pass


def _watch(read_end):
    os.setsid()
    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGPIPE):
        signal.signal(s, signal.SIG_IGN)
    null = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(null, fd)
    os.closerange(3, read_end)
    os.closerange(read_end + 1, 65536)
    told = []
    with os.fdopen(read_end, "rb") as pipe:
        for line in pipe:
            told.append(json.loads(line))
    if not told or told[-1] != ["done"]:
        clean_up(told, patient=True)
    os._exit(0)


# What a Slurm command says when its controller did not answer; how long
# a controller may take to come back.
SLURM_UNANSWERED = re.compile(r"Unable to contact slurm controller|Socket timed out|Zero Bytes were transmitted"
                              r"|Connection refused|Connection timed out|Transport endpoint", re.I)
SLURM_WAIT = 600


def clean_up(told, patient):
    """Stops the process groups, cancels the Slurm jobs, closes the ssh
    connections and removes the folders named in told, a list of
    [kind, ...] records. False when a Slurm controller did not answer,
    and, not patient, it was asked once; patient, it is asked again for
    as long as a controller's restart takes."""
    ended = {t[1] for t in told if t[0] == "ended"}
    groups = [t[1] for t in told if t[0] == "group" and t[1] not in ended]
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for g in groups:
            try:
                os.killpg(g, sig)
            except OSError:
                pass
        if groups and sig == signal.SIGTERM:
            time.sleep(0.2)
    cancelled = any(t[0] == "jobs-done" for t in told) or cancel_jobs(told, patient)
    for t in told:
        if t[0] == "connection":
            ssh, socket, login = t[1], t[2], t[3]
            try:
                subprocess.run(ssh + ["-o", "ControlPath=" + socket, "-O", "exit", login],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=2, check=False)
            except (OSError, subprocess.TimeoutExpired):
                pass
    for t in told:
        if t[0] == "folder":
            shutil.rmtree(t[1], ignore_errors=True)
    return cancelled


def cancel_jobs(told, patient):
    """Cancels the Slurm jobs of told, by id and by the run's job name,
    which a job has before its id is known. True when every controller
    answered."""
    by_cluster = {}
    for t in told:
        if t[0] in ("job", "jobname"):
            by_cluster.setdefault(tuple(t[2]), []).append(t[1] if t[0] == "job" else "--name=" + t[1])
    deadline = time.monotonic() + SLURM_WAIT
    for cluster, what in by_cluster.items():
        ids, names = [w for w in what if not w.startswith("--")], [[w] for w in what if w.startswith("--")]
        if not all(scancel(cluster, args, patient, deadline) for args in ([ids] if ids else []) + names):
            return False
        # A submission under way when the run ended lands a moment later.
        time.sleep(1)
        if not all(scancel(cluster, args, patient, deadline) for args in names):
            return False
    return True


def scancel(cluster, args, patient, deadline):
    """One scancel; patient, asked again while the controller does not
    answer, until deadline. False when it did not answer."""
    pause = 1.0
    while True:
        try:
            r = subprocess.run(["scancel", *cluster, *args], stdin=subprocess.DEVNULL, capture_output=True,
                               timeout=30)
            if r.returncode == 0 or not SLURM_UNANSWERED.search(r.stderr.decode(errors="replace")):
                return True
        except subprocess.TimeoutExpired:
            pass
        except OSError:
            return True
        if not patient or time.monotonic() > deadline:
            return False
        time.sleep(pause)
        pause = min(30.0, pause * 2)


def start(watcher, cmd, **options):
    """A command started in a process group of its own, which the
    watcher is told of before a signal can end this run: the signals
    that do are held back until then."""
    stops = set(SIGNAL_STATUS)
    signal.pthread_sigmask(signal.SIG_BLOCK, stops)
    try:
        p = subprocess.Popen(cmd, start_new_session=True,
                             preexec_fn=lambda: signal.pthread_sigmask(signal.SIG_UNBLOCK, stops),
                             **options)
        watcher.tell("group", p.pid)
        return p
    finally:
        signal.pthread_sigmask(signal.SIG_UNBLOCK, stops)


def on_signals():
    """INT, TERM and HUP end the run, through its clean-up, with
    130, 143 and 129."""
    def stop(sig, _frame):
        for s in SIGNAL_STATUS:
            signal.signal(s, signal.SIG_IGN)
        raise SystemExit(SIGNAL_STATUS[sig])
    for s in SIGNAL_STATUS:
        signal.signal(s, stop)


def take_list(sp, name, folder):
    """The path of the list to cut: LIST itself when it is a regular
    file, else a copy in folder of what it holds (standard input for
    '-', a FIFO, a process substitution)."""
    if name == "":
        sp.fail("'': no such file")
    if name != "-":
        try:
            st = os.stat(name)
        except OSError as e:
            sp.fail(f"{name}: {reason(e)}")
        if stat.S_ISDIR(st.st_mode):
            sp.fail(f"{name}: is a folder, not a list")
        if stat.S_ISREG(st.st_mode):
            try:
                with open(name, "rb"):
                    return os.path.abspath(name)
            except OSError as e:
                sp.fail(f"{name}: {reason(e)}")
    copy = os.path.join(folder, "list")
    try:
        source = open(0, "rb", closefd=False) if name == "-" else open(name, "rb")
        with source, open(copy, "wb") as out:
            shutil.copyfileobj(source, out, 1 << 20)
    except OSError as e:
        sp.fail(f"{'standard input' if name == '-' else name}: {reason(e)}")
    return copy


def ends(nul):
    """The separator of names, and a pattern of what is none."""
    return (b"\0", re.compile(rb"[^\0]+")) if nul else (b"\n", NOT_BLANK)


def next_boundary(data, at, nul):
    """The offset just past the first separator at or after at."""
    if nul:
        i = data.find(b"\0", at)
    else:
        m = BLANK.search(data, at)
        i = m.start() if m else -1
    return len(data) if i < 0 else i + 1


def cut(list_path, folder, count, nul):
    """Cuts the list into at most count chunks of about the same size,
    at name boundaries, each between the names that start and end a
    chunk. Returns the chunks' file names, chunk.0000 and on, in order."""
    sep, name_pattern = ends(nul)
    for name, text in ((START_NAME, START_TEXT), (END_NAME, END_TEXT)):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(text)
    start, end = records(folder, nul)
    chunks, at = [], 0
    with _mapped(list_path) as data:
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


def lines_for_nul(list_path, nul):
    """Whether list_path, read for NUL-separated names, is plainly a
    list of lines: it holds no NUL byte, and a line feed."""
    if not nul:
        return False
    with _mapped(list_path) as data:
        return data.find(b"\0") < 0 and data.find(b"\n") >= 0


def misread(sp, status, order, lines):
    """The run's status, 1 with a line where the list was one of lines
    read for NUL-separated names and its one name did not pass."""
    if lines and status == OK and order.written == 0:
        sp.say(LINES_FOR_NUL)
        return UNREAD
    return status


def first_and_last(list_path, nul):
    """The first and last names of the list, or None."""
    _, name_pattern = ends(nul)
    with _mapped(list_path) as data:
        head = name_pattern.search(data[:65536])
        tail = name_pattern.findall(data[-65536:])
    return (head.group() if head else None), (tail[-1] if tail else None)


class _mapped:
    """A file's bytes, mapped while in use; b'' for an empty file."""

    def __init__(self, path):
        self.file = open(path, "rb")
        size = os.fstat(self.file.fileno()).st_size
        self.data = mmap.mmap(self.file.fileno(), 0, prot=mmap.PROT_READ) if size else b""

    def __enter__(self):
        return self.data

    def __exit__(self, *_):
        if self.data:
            self.data.close()
        self.file.close()


def records(folder, nul):
    """The lines that the program writes for the names that start and
    end a chunk."""
    return tuple(os.path.join(os.path.basename(folder), name).encode() + (b"\0" if nul else b"\n")
                 for name in (START_NAME, END_NAME))


def framed(path, frame):
    """Where the program's own output lies in the output file path, as
    (begin, end) offsets: after the first record of frame, up to the
    last; None when either is missing, as when the program stopped short
    of its chunk's end."""
    start, end = frame
    try:
        with _mapped(path) as data:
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


def probes(first, last):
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


# The check's first line: what a host's login shell prints comes before.
CHECK_MARK = "plainsift-check"


def check_script(cwd, folder, program, shown, seen):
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


def read_check(output):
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


def last_line(output):
    """The last line of what a command said that is not blank, or ''."""
    lines = [l.strip() for l in output.decode(errors="replace").replace("\r", "\n").splitlines() if l.strip()]
    return lines[-1] if lines else ""


class Order:
    """Writes the chunks' outputs to standard output in the order of
    the list, each as soon as it and every chunk before it are done,
    with what the program said of it on standard error."""

    def __init__(self, sp, count):
        self.sp, self.count, self.next = sp, count, 0
        self.ready = {}
        self.written = 0

    def done(self, index, path, span, said=None):
        """Chunk index is done: its output lies in path at span, a pair
        of offsets, and what the program said of it in the file said."""
        self.ready[index] = (path, span, said)
        self.write_ready()

    def write_ready(self):
        while self.next in self.ready:
            self._write(*self.ready.pop(self.next))
            self.next += 1

    def write_the_rest(self):
        """At the end: what is left, without the chunks that were lost."""
        for i in range(self.next, self.count):
            if i in self.ready:
                self._write(*self.ready.pop(i))
        self.next = self.count

    def _write(self, path, span, said):
        begin, end = span
        self.written += end - begin
        try:
            with _mapped(path) as data:
                for at in range(begin, end, 1 << 20):
                    write_all(1, data[at:min(end, at + (1 << 20))])
            os.unlink(path)
        except BrokenPipeError:
            raise SystemExit(PIPE_CLOSED)
        except OSError as e:
            if e.errno == errno.EPIPE:
                raise SystemExit(PIPE_CLOSED)
            self.sp.fail(f"write error: {reason(e)}")
        if said:
            relay(said)


def relay(path):
    """What a program said, from the file path, on standard error."""
    try:
        with open(path, "rb") as f:
            write_all(2, f.read(), quiet=True)
        os.unlink(path)
    except OSError:
        pass


def status_of(sp, chunks, finished, failures, names_of, again=" ran again elsewhere"):
    """The run's status from what became of each chunk, and the lines
    that say it. finished maps a chunk's index to its program's status
    (0 or 1); failures is a list of (host, line) for each try that
    failed, line the last that the try said, or ''; names_of names a
    host. A host's tries are counted once for each line they ended
    with."""
    tries = {}
    for host, line in failures:
        by_line = tries.setdefault(host, {})
        by_line[line] = by_line.get(line, 0) + 1
    lost = len(chunks) - len(finished)
    for host, by_line in sorted(tries.items(), key=lambda t: names_of(t[0])):
        for line, n in by_line.items():
            why = f" ({line})" if line else ""
            ran = f"; {'it' if n == 1 else 'they'}{again}" if lost == 0 else ""
            sp.say(f"{names_of(host)} failed {n} {'try' if n == 1 else 'tries'}{why}{ran}")
    if lost:
        sp.say(f"{lost} of {len(chunks)} chunks failed on every try: the output lacks them")
        return LOST
    return UNREAD if any(s == 1 for s in finished.values()) else OK
