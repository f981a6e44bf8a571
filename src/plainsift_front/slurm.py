"""plainsift-slurm: plainsift over the nodes of a Slurm cluster, as array
jobs, or as job steps inside an allocation."""

import argparse
import os
import re
import secrets
import shlex
import shutil
import subprocess
import time
from dataclasses import dataclass, field

from .check import check_script, read_check
from .chunks import CHUNKS_A_SLOT, cut, first_and_last, framed, lines_for_nul, probes, records
from .folders import chunk_folder
from .options import program_to_carry, run_program
from .order import Order, misread, status_of
from .said import Failure, LOST, OK, Speaker, UNREAD, last_line, reason, write_all
from .streams import take_list
from .watch import SLURM_UNANSWERED, SLURM_WAIT, Watcher, on_signals, start


ME = "plainsift-slurm"
USAGE = f"""usage: {ME} [-0] [--dry-run] [--tries N] [--poll S] [--wait S] [SBATCH-OPTION...] [--] [PROGRAM] [LIST]

Runs PROGRAM over the names of LIST (a file or a pipe; standard input
when it is missing or -) as a Slurm array job, or as job steps inside
an allocation, and writes what one run would. The current directory
must be on a file system that the nodes see at the same path.

  PROGRAM         the filter to carry to the nodes (default: the
                  plainsift installed beside {ME}, or plainsift0 with -0)
  -0              the list's names end with NUL bytes (plainsift0)
  --dry-run       check with a small job that a node sees the folder and
                  can run the program, and run nothing
  --tries N       submit a chunk whose task failed up to N times (3)
  --poll S        ask Slurm about the run's jobs at most every S seconds
                  after the first 10 (default: $PLAINSIFT_SLURM_POLL, else 2)
  --wait S        end the run, its jobs cancelled, when they all have
                  waited S seconds in the queue (default: no end)
  SBATCH-OPTION   passed to sbatch, each in one word (--partition=short,
                  --account=proj, -pshort), or any before --;
                  --array=%N runs at most N tasks at once
  --help          this text

The status is 0, 1 when names could not be read or the nodes cannot take
part, 2 when the run cannot be made, 3 when chunks are missing from the
output. See plainsift-slurm(1).
"""

COMMANDS = ("sbatch", "squeue", "scontrol", "scancel", "sinfo")

# A task's status where its node failed the check.
CHECK_FAILED = 101

# States in which a task has ended; in any other it may still run.
ENDED = {"COMPLETED", "FAILED", "CANCELLED", "TIMEOUT", "NODE_FAIL", "PREEMPTED",
         "BOOT_FAIL", "DEADLINE", "OUT_OF_MEMORY", "SPECIAL_EXIT", "REVOKED"}
RUNNING = {"RUNNING", "COMPLETING", "CONFIGURING", "STAGE_OUT", "SIGNALING", "RESIZING"}

# Slurm is asked quickly at first, then at most every --poll seconds,
# less often while nothing changes.
QUICK_SPAN, POLL_FIRST, POLL_DEFAULT, POLL_MOST = 10.0, 0.25, 2.0, 30.0

# Jobs that have all waited this long in the queue are said, with
# Slurm's reason, and again when the reason changes.
PENDING_SAID = 10.0

# A job step is waited for this long at most before the run looks again.
STEP_WAIT = 0.5

# How long a controller may take to answer again: a restart, a
# fail-over. A command may take this long to answer at all.
CONTROLLER_WAIT, COMMAND_TIME = SLURM_WAIT, 120
UNANSWERED = SLURM_UNANSWERED

# Options whose value is the next word, unless it is in the same one.
VALUED_SHORT = set("AabcDdeGiJLMmNnopqStwx")
VALUED_LONG = {"--account", "--partition", "--time", "--qos", "--nodelist", "--exclude", "--constraint",
               "--mem", "--mem-per-cpu", "--cpus-per-task", "--ntasks", "--nodes", "--clusters",
               "--reservation", "--begin", "--dependency", "--chdir", "--gres", "--gpus", "--licenses",
               "--comment", "--time-min", "--export", "--mail-type", "--mail-user"}

# The run names its jobs and their files itself.
OWN = {"-o": "--output", "-e": "--error", "-J": "--job-name", "--output": "--output",
       "--error": "--error", "--job-name": "--job-name", "--wrap": "--wrap"}


@dataclass
class Options:
    dry_run: bool = False
    nul: bool = False
    tries: int = 3
    throttle: int | None = None	# --array=%N
    wait: int | None = None
    poll: float = POLL_DEFAULT
    program: str = ""
    sbatch: list[str] = field(default_factory=list)
    cluster: list[str] = field(default_factory=list)	# -M or --clusters, for every command
    list: str = "-"


def main(argv: list[str], here: str) -> int:
    """The run of the command line argv, for a launcher in the folder
    here; its status."""
    return run_program(ME, run_slurm, argv, here)


def run_slurm(sp: Speaker, argv: list[str], here: str) -> int:
    o = parse(argv, here)
    missing = [c for c in COMMANDS if shutil.which(c) is None]
    if missing:
        raise Failure(f"no Slurm commands here ({', '.join(missing)} missing): install slurm-client")
    watcher = Watcher()
    on_signals()
    token = "plainsift-" + secrets.token_hex(6)
    sl = Slurm(sp, o.cluster, watcher)
    try:
        return run(sp, o, sl, token)
    finally:
        watcher.clean_up()


def parse(argv: list[str], here: str) -> Options:
    """The run's own options, as argparse finds them; the rest of the
    options go to sbatch, each as its own rules take it."""
    o = Options()
    options, positional, apart = split_words(argv)
    poll = os.environ.get("PLAINSIFT_SLURM_POLL")
    if poll:
        o.poll = seconds("PLAINSIFT_SLURM_POLL", poll)
    p = argparse.ArgumentParser(prog=ME, add_help=False, allow_abbrev=False, exit_on_error=False)
    p.add_argument("--help", action="store_true")
    p.add_argument("--dry-run", action="store_true")
    p.add_argument("-0", dest="nul", action="store_true")
    for name in ("--tries", "--poll", "--wait"):
        p.add_argument(name)
    p.add_argument("--array", "-a")
    try:
        ns, rest = p.parse_known_args(options)
    except argparse.ArgumentError as e:
        raise Failure(f"{e.argument_name} needs a number")
    if ns.help:
        write_all(1, USAGE.encode(), quiet=True)
        raise SystemExit(0)
    o.dry_run, o.nul = ns.dry_run, ns.nul
    for name, value in (("--tries", ns.tries), ("--poll", ns.poll), ("--wait", ns.wait)):
        if value is not None:
            take_number(o, name, value)
    if ns.array is not None:
        if not re.fullmatch(r"%[1-9][0-9]*", ns.array):
            given = next((a for a in options if a.startswith(("--array", "-a"))), f"--array={ns.array}")
            raise Failure(f"{given}: give --array=%N only, N tasks at most at once; the chunks are the array")
        o.throttle = int(ns.array[1:])
    i = 0
    while i < len(rest):
        i = take_sbatch_option(o, rest, i, apart) + 1
    if len(positional) > 2:
        write_all(2, USAGE.encode(), quiet=True)
        raise SystemExit(2)
    o.program, o.nul = program_to_carry(positional[0] if positional else None, o.nul, here)
    o.list = positional[1] if len(positional) > 1 else "-"
    return o


def split_words(argv: list[str]) -> tuple[list[str], list[str], bool]:
    """The options, the program and list, and whether -- parted them:
    before --, any word is an option or its value; without it, the
    options are the leading words that start with -, the run's own
    numbers beside them."""
    args = list(argv)
    if "--" in args:
        at = args.index("--")
        return args[:at], args[at + 1:], True
    options = []
    while args and args[0].startswith("-") and args[0] != "-":
        options.append(args.pop(0))
        if options[-1] in ("--tries", "--poll", "--wait") and args:
            options.append(args.pop(0))
    return options, args, False


def take_number(o: Options, name: str, value: str) -> None:
    if name == "--tries":
        if not re.fullmatch(r"[1-9][0-9]{0,2}", value):
            raise Failure(f"--tries {value}: not a whole number from 1 to 999")
        o.tries = int(value)
    elif name == "--poll":
        o.poll = seconds("--poll", value)
    else:
        o.wait = seconds("--wait", value)


def take_sbatch_option(o: Options, options: list[str], i: int, apart: bool) -> int:
    """An option for sbatch at i, with its value in the next word where
    -- allows it; the index of its last word. -M and --clusters go to
    every Slurm command."""
    a = options[i]
    name, has_value, _ = a.partition("=")
    if name in OWN or a[:2] in ("-o", "-e", "-J"):
        raise Failure(f"{a}: the run names its jobs and their files itself; leave out {OWN.get(name, OWN.get(a[:2]))}")
    valued = a[1:] in VALUED_SHORT or a in VALUED_LONG
    if valued and not apart:
        raise Failure(f"{a}: an option whose value is the next word goes before --, or takes its value in "
                      f"the same word ({a + 'VALUE' if len(a) == 2 else a + '=VALUE'})")
    words = [a]
    if valued and i + 1 < len(options):
        i += 1
        words.append(options[i])
    o.sbatch += words
    if words[0] in ("-M", "--clusters") and len(words) == 2:
        o.cluster = words
    elif name == "--clusters" and has_value or (a.startswith("-M") and len(a) > 2):
        o.cluster = [a]
    return i


def seconds(what: str, value: str) -> int:
    if not re.fullmatch(r"[1-9][0-9]{0,5}", value):
        raise Failure(f"{what} {value}: not a whole number of seconds from 1 to 999999")
    return int(value)


class Slurm:
    """Runs Slurm's commands. A controller that does not answer is asked
    again, less often each time, for as long as a restart or a fail-over
    takes, and said once while it lasts; any other failure ends the run
    with status 2 and the command's own words."""

    def __init__(self, sp: Speaker, cluster: list[str], watcher: Watcher) -> None:
        self.sp, self.cluster, self.watcher = sp, cluster, watcher
        self.silent_since: float | None = None

    def run(self, cmd: list[str], what: str | None = None) -> str:
        """cmd's output; what, when given, is the line of its failure."""
        out = self.ask(cmd, what, None)
        return out if out is not None else ""

    def ask(self, cmd: list[str], what: str | None, allowed: re.Pattern[str] | None) -> str | None:
        """cmd's output; with allowed, a pattern of its words that is no
        failure, None when they match."""
        if cmd[0] != "sbatch":
            cmd = [cmd[0], *self.cluster, *cmd[1:]]
        pause = 1.0
        while True:
            status, out, err = self._once(cmd)
            if status == 0:
                self.silent_since = None
                return out
            if allowed and allowed.search(err):
                return None
            if status is not None and not UNANSWERED.search(err):
                raise Failure(what or useful_line(err) or f"{cmd[0]} ended with status {status}")
            words = useful_line(err) or f"{cmd[0]} gave no answer within {COMMAND_TIME} s"
            now = time.monotonic()
            if self.silent_since is None:
                self.silent_since = now
                self.sp.say(f"the controller does not answer ({words}); asking again until it does")
            if now - self.silent_since > CONTROLLER_WAIT:
                raise Failure(f"the controller has not answered for {CONTROLLER_WAIT} s: {words}")
            time.sleep(pause)
            pause = min(POLL_MOST, pause * 2)

    def _once(self, cmd: list[str]) -> tuple[int | None, str, str]:
        """Status (None past the time limit), output and words of cmd,
        run in a process group of its own that the watcher stops, so
        that a signal cannot leave a submission half made."""
        try:
            p = start(self.watcher, cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
        except OSError as e:
            raise Failure(f"{cmd[0]}: {reason(e)}")
        try:
            out, err = p.communicate(timeout=COMMAND_TIME)
            status = p.returncode
        except subprocess.TimeoutExpired:
            p.kill()
            out, err = p.communicate()
            status = None
        self.watcher.tell("ended", p.pid)
        return status, out.decode(errors="replace"), err.decode(errors="replace")


def useful_line(err: str) -> str:
    """The line of a command's words that says what went wrong: not the
    one that says where to find help."""
    lines = [l.strip() for l in err.splitlines() if l.strip() and not l.strip().startswith("Try ")]
    named = [l for l in lines if re.search(r"error|unrecognized|invalid|unknown", l, re.I)]
    return (named or lines or [""])[0]


def partition_of(sl: Slurm, sbatch: list[str]) -> str:
    """The partition that the options name, checked; or the default."""
    name = None
    for i, a in enumerate(sbatch):
        if a.startswith("--partition="):
            name = a.split("=", 1)[1]
        elif a in ("-p", "--partition") and i + 1 < len(sbatch):
            name = sbatch[i + 1]
        elif a.startswith("-p") and len(a) > 2:
            name = a[2:]
    if name is None:
        names = sl.run(["sinfo", "-h", "-o", "%P"]).split()
        defaults = [n[:-1] for n in names if n.endswith("*")]
        if not defaults:
            raise Failure("the cluster has no default partition: name one with --partition=NAME")
        return defaults[0]
    for part in name.split(","):
        sl.run(["scontrol", "show", "partition", part, "-o"], f"{part}: no such partition")
    return name


def free_slots(sl: Slurm, partition: str) -> int:
    """The idle CPUs of the partition, as sinfo counts them."""
    total = 0
    for line in sl.run(["sinfo", "-h", "-p", partition, "-o", "%C"]).split():
        fields = line.split("/")
        if len(fields) == 4 and fields[1].isdigit():
            total += int(fields[1])
    return total


def array_size(sl: Slurm) -> int:
    """How many tasks one array may have: its indexes start at 0 and stay
    below MaxArraySize; 0 where the site takes no arrays."""
    m = re.search(r"^MaxArraySize\s*=\s*(\d+)", sl.run(["scontrol", "show", "config"]), re.M)
    return int(m.group(1)) if m else 1001


def allocation_slots() -> int | None:
    """Inside an allocation (a batch script or salloc), how many tasks it
    runs at once; None outside one."""
    if not os.environ.get("SLURM_JOB_ID"):
        return None
    ntasks = os.environ.get("SLURM_NTASKS", "")
    if ntasks.isdigit() and int(ntasks) > 0:
        return int(ntasks)
    total = 0
    for part in os.environ.get("SLURM_JOB_CPUS_PER_NODE", "").split(","):
        m = re.fullmatch(r"(\d+)(?:\(x(\d+)\))?", part)
        if m:
            total += int(m.group(1)) * int(m.group(2) or 1)
    return max(1, total)


def run(sp: Speaker, o: Options, sl: Slurm, token: str) -> int:
    chunks_dir = chunk_folder()
    sl.watcher.tell("folder", chunks_dir)
    cwd = os.getcwd()
    list_path = take_list(o.list, chunks_dir)
    first, last = first_and_last(list_path, o.nul)
    if first is None:
        return OK
    program = os.path.join(chunks_dir, os.path.basename(o.program))
    try:
        shutil.copy(o.program, program)
    except OSError as e:
        raise Failure(f"{o.program}: {reason(e)}")
    slots = allocation_slots()
    if slots is None:
        partition = partition_of(sl, o.sbatch)
        size = array_size(sl)
        if size == 0:
            raise Failure("the cluster takes no array jobs (MaxArraySize=0)")
        jobs: Arrays | Steps = Arrays(sl, o, token)
    else:
        jobs = Steps(sl, o)
    r = Run(sp, o, jobs, cwd, chunks_dir, program)
    seen = probes(first, last)
    # Array tasks check their own nodes, so that the run goes through
    # the queue once; a dry run, or steps that start at once, check alone.
    if o.dry_run or slots is not None:
        status = check(r, seen)
        if status != OK or o.dry_run:
            return status
    else:
        r.checks = seen
    if slots is None:
        count = min(size, CHUNKS_A_SLOT * max(1, free_slots(sl, partition)))
        jobs.most = o.throttle
    else:
        count = CHUNKS_A_SLOT * slots
        jobs.most = min(slots, o.throttle or slots)
    chunks = cut(list_path, chunks_dir, count, o.nul)
    if not chunks:
        return OK
    order = Order(len(chunks))
    status = run_chunks(r, chunks, order)
    if not jobs.live:
        sl.watcher.tell("jobs-done")
    return misread(sp, status, order, lines_for_nul(list_path, o.nul))


# A task as the run follows it: its job (an array job's id, or a step),
# its chunk (None for the check), its state, Slurm's reason for a wait,
# its node and its time limit.
Task = tuple[str, int | None, str, str, str, str]


class Arrays:
    """The run's tasks as array jobs, all named with the run's token,
    followed by one squeue for them all at each poll."""

    def __init__(self, sl: Slurm, o: Options, token: str) -> None:
        self.sl, self.o, self.token = sl, o, token
        self.most: int | None = None	# tasks at once over every array, or no bound
        self.live: dict[str, set[int | None]] = {}	# job: its indexes not yet seen ended
        self.throttles: dict[str, int | None] = {}
        sl.watcher.tell("jobname", token, sl.cluster)

    def submit(self, script: str, indexes: list[int] | None, extra: tuple[str, ...] = ()) -> None:
        """A job of script, an array of indexes or, with None, a job
        alone; its id."""
        array: list[str] = []
        throttle = None
        if indexes is not None:
            throttle = self.room()
            array = ["--array=" + ",".join(str(i) for i in sorted(indexes)) +
                     (f"%{throttle}" if throttle is not None else "")]
        out = self.sl.run(["sbatch", "--parsable", "--no-requeue", "--job-name=" + self.token,
                           "--output=/dev/null", "--error=/dev/null", *array, *extra, *self.o.sbatch, script])
        job = out.strip().split(";")[0]
        self.sl.watcher.tell("job", job, self.sl.cluster)
        self.live[job] = set(indexes) if indexes is not None else {None}
        self.throttles[job] = throttle

    def room(self) -> int | None:
        """The throttle for a new array: what --array=%N leaves beside the
        arrays still going, each counted at most at its own throttle."""
        if self.most is None:
            return None
        busy = sum(min(len(ix), self.throttles.get(job) or len(ix)) for job, ix in self.live.items())
        return self.most - busy

    def may_submit(self) -> bool:
        room = self.room()
        return room is None or room > 0

    def wait(self, follow: "Follow", changed: bool) -> None:
        follow.sleep(changed)

    def poll(self) -> list[Task]:
        """The live jobs' tasks: (job, index, state, reason, node, limit)
        each, and a task the controller no longer knows as GONE."""
        jobs = [j for j, ix in self.live.items() if ix]
        if not jobs:
            return []
        asked = self._squeue(jobs)
        shown: list[Task] = []
        if asked is not None:
            shown = asked
        else:
            # A job the controller purged: each is asked for alone.
            for job in jobs:
                one = self._squeue([job])
                shown += one if one is not None else [(job, i, "GONE", "", "", "") for i in self.live[job]]
        seen = {(t[0], t[1]) for t in shown}
        shown += [(job, i, "GONE", "", "", "") for job in jobs for i in self.live[job] if (job, i) not in seen]
        return shown

    def _squeue(self, jobs: list[str]) -> list[Task] | None:
        out = self.sl.ask(["squeue", "--jobs=" + ",".join(jobs), "--array", "--noheader", "--states=all",
                           "--format=%i|%T|%r|%N|%l"], None, re.compile(r"Invalid job id"))
        if out is None:
            return None
        shown: list[Task] = []
        for line in out.splitlines():
            fields = line.strip().split("|")
            if len(fields) != 5:
                continue
            job, _, index = fields[0].partition("_")
            i = int(index) if index.isdigit() else None
            if i in self.live.get(job, ()):
                shown.append((job, i, fields[1], fields[2], fields[3], fields[4]))
        return shown

    def ended(self, job: str, index: int | None) -> None:
        self.live[job].discard(index)
        if not self.live[job]:
            del self.live[job]
            self.throttles.pop(job, None)

    def tag(self, job: str, index: int) -> str:
        return f"{index:04d}.{job}"


class Steps:
    """The run's tasks as job steps of the allocation it runs in, as many
    at once as the allocation runs tasks, each an srun of its own."""

    def __init__(self, sl: Slurm, o: Options) -> None:
        self.sl, self.o = sl, o
        self.most = 1
        self.live: dict[str, tuple[int | None, subprocess.Popen[bytes]]] = {}	# step: its chunk, its srun
        self.next = 0

    def submit(self, script: str, indexes: list[int] | None, extra: tuple[str, ...] = ()) -> None:
        chosen: list[int | None] = [None] if indexes is None else list(sorted(indexes))
        for i in chosen:
            self.next += 1
            step = f"s{self.next}"
            args = [] if i is None else [str(i), step]
            cmd = ["srun", *self.sl.cluster, "--nodes=1", "--ntasks=1", "--exact", "--quiet",
                   "--output=/dev/null", "--error=/dev/null", "sh", script, *args]
            try:
                p = start(self.sl.watcher, cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
            except OSError as e:
                raise Failure(f"srun: {reason(e)}")
            self.live[step] = (i, p)

    def may_submit(self) -> bool:
        return len(self.live) < self.most

    def room(self) -> int:
        return self.most - len(self.live)

    def wait(self, follow: "Follow", changed: bool) -> None:
        """Until a step ends, or a little while: the steps are this
        machine's processes, which no controller is asked about."""
        deadline = time.monotonic() + STEP_WAIT
        while self.live and time.monotonic() < deadline and all(p.poll() is None for _, p in self.live.values()):
            time.sleep(0.01)

    def poll(self) -> list[Task]:
        shown: list[Task] = []
        for step, (i, p) in list(self.live.items()):
            code = p.poll()
            if code is None:
                shown.append((step, i, "RUNNING", "", "", ""))
            else:
                shown.append((step, i, "COMPLETED" if code == 0 else "FAILED", "", "", ""))
        return shown

    def ended(self, step: str, index: int | None) -> None:
        _, p = self.live.pop(step)
        self.sl.watcher.tell("ended", p.pid)

    def tag(self, step: str, index: int) -> str:
        return f"{index:04d}.{step}"


class Follow:
    """When to ask Slurm again, and what to say of jobs that wait in the
    queue: quickly at first, then at most every poll seconds, less often
    while nothing changes; jobs that have all waited PENDING_SAID
    seconds are said with Slurm's reason, and past --wait the run ends."""

    def __init__(self, sp: Speaker, o: Options) -> None:
        self.sp, self.o = sp, o
        self.start = time.monotonic()
        self.pause = POLL_FIRST
        self.waiting_since: float | None = None
        self.said: str | None = None

    def sleep(self, changed: bool) -> None:
        quick = time.monotonic() - self.start < QUICK_SPAN
        floor = POLL_FIRST if quick else self.o.poll
        self.pause = floor if changed else min(max(POLL_MOST, self.o.poll), max(floor, self.pause * 1.5))
        time.sleep(self.pause)

    def queue(self, shown: list[Task]) -> bool:
        """Notes the states shown; True when the run has waited past
        --wait, all its jobs pending."""
        pending = [t for t in shown if t[2] == "PENDING"]
        if not pending or any(t[2] in RUNNING for t in shown):
            self.waiting_since = None
            return False
        now = time.monotonic()
        self.waiting_since = self.waiting_since or now
        reasons = ", ".join(sorted({t[3] for t in pending if t[3]})) or "no reason given"
        if now - self.waiting_since >= PENDING_SAID and reasons != self.said:
            self.sp.say(f"its jobs wait in the queue: {reasons}")
            self.said = reasons
        if self.o.wait is not None and now - self.waiting_since >= self.o.wait:
            self.sp.say(f"its jobs waited {self.o.wait} s in the queue ({reasons}): they are cancelled")
            return True
        return False


@dataclass
class Run:
    """What the check and the chunks need: the speaker, the options, the
    jobs, the current directory, the chunk folder and the program there."""
    sp: Speaker
    o: Options
    jobs: Arrays | Steps
    cwd: str
    chunks_dir: str
    program: str
    checks: list[str] | None = None	# the names a task checks it sees, if tasks check their nodes


def check(r: Run, seen: list[str]) -> int:
    """A small job that checks that its node sees the folder and the
    files, and can run the program."""
    script = os.path.join(r.chunks_dir, "check")
    said = os.path.join(r.chunks_dir, "checked")
    with open(script, "w") as f:
        f.write(f"#!/bin/sh\nexec >{shlex.quote(said)} 2>&1\n" +
                check_script(r.cwd, r.chunks_dir, r.program, r.o.program, seen))
    r.jobs.submit(script, None, ("--ntasks=1",))
    end = wait_for_check(r)
    if end is None:
        return LOST
    node = end[4] or "a node"
    try:
        with open(said, "rb") as f:
            problems, cores = read_check(f.read())
    except OSError:
        r.sp.say(f"the nodes do not see {r.chunks_dir}: the check job ended {end[2]} on {node}, and "
                 "wrote nothing there; is it on a shared file system?")
        return UNREAD
    if problems or not cores:
        r.sp.say(f"{node}: {problems[0] if problems else 'the check job ended without a word'}")
        return UNREAD
    return OK


def wait_for_check(r: Run) -> Task | None:
    """The check job once it has ended; None when it waited past --wait."""
    follow = Follow(r.sp, r.o)
    while True:
        shown = r.jobs.poll()
        for t in shown:
            if t[2] in ENDED or t[2] == "GONE":
                r.jobs.ended(t[0], t[1])
                return t
        if follow.queue(shown):
            return None
        r.jobs.wait(follow, False)


@dataclass
class Tally:
    """What became of the chunks so far."""
    finished: dict[int, int] = field(default_factory=dict)	# chunk: the program's status
    failures: list[tuple[str, str]] = field(default_factory=list)	# (node, last line) a try
    tries: dict[int, int] = field(default_factory=dict)
    again: set[int] = field(default_factory=set)	# to be submitted
    lost: set[int] = field(default_factory=set)
    cancelled: set[str] = field(default_factory=set)	# jobs cancelled by someone else
    timed_out: dict[int, str] = field(default_factory=dict)	# chunk: its time limit
    short: list[str] = field(default_factory=list)	# nodes where it ended 0 short


def write_task_script(r: Run) -> str:
    """The script of a chunk's task. The chunk and the try come as
    arguments of a job step, else from the array task; the status file
    is written once the output is."""
    q = shlex.quote
    script = os.path.join(r.chunks_dir, "task")
    check = "" if r.checks is None else (
        "(\n" + check_script(r.cwd, r.chunks_dir, r.program, r.o.program, r.checks) +
        f") >\"$dir/check.$tag\" 2>&1 || exit {CHECK_FAILED}\n")
    with open(script, "w") as f:
        f.write("#!/bin/sh\n"
                "i=$(printf %04d \"${1:-$SLURM_ARRAY_TASK_ID}\")\n"
                "tag=$i.${2:-$SLURM_ARRAY_JOB_ID}\n"
                f"dir={q(r.chunks_dir)}\n"
                "exec 2>\"$dir/err.$tag\"\n" + check +
                f"cd {q(r.cwd)} || exit 100\n"
                f"{q(r.program)} <\"$dir/chunk.$i\" >\"$dir/out.$tag.part\"\n"
                "s=$?\n"
                "mv \"$dir/out.$tag.part\" \"$dir/out.$tag\" && echo \"$s\" >\"$dir/status.$tag\"\n"
                "exit $s\n")
    return script


def run_chunks(r: Run, chunks: list[str], order: Order) -> int:
    """Each chunk a task, submitted again where its task failed, up to
    --tries; the outputs written in order as they come."""
    script = write_task_script(r)
    frame = records(r.chunks_dir, r.o.nul)
    t = Tally(again=set(range(len(chunks))))
    follow = Follow(r.sp, r.o)
    flying = 0
    while t.again or flying:
        if t.again and r.jobs.may_submit():
            room = r.jobs.room()
            batch = sorted(t.again)[:room] if isinstance(r.jobs, Steps) and room is not None else sorted(t.again)
            r.jobs.submit(script, batch)
            for i in batch:
                t.tries[i] = t.tries.get(i, 0) + 1
                t.again.discard(i)
            flying += len(batch)
        shown = r.jobs.poll()
        ended = [task for task in shown if task[2] in ENDED or task[2] == "GONE"]
        for task in ended:
            r.jobs.ended(task[0], task[1])
            flying -= 1
            if (line := judge(r, task, frame, order, t)) is not None:
                r.sp.say(line)
                order.write_the_rest()
                return UNREAD
        if flying and follow.queue(shown):
            # Said: the jobs waited past --wait, and are cancelled.
            order.write_the_rest()
            return LOST
        # Where a chunk waits for room there is, it is submitted at once.
        if (flying or t.again) and not (t.again and r.jobs.may_submit()):
            r.jobs.wait(follow, bool(ended))
    order.write_the_rest()
    say_losses(r, t)
    return status_of(r.sp, chunks, t.finished, t.failures, " ran again")


def judge(r: Run, task: Task, frame: tuple[bytes, bytes], order: Order, t: Tally) -> str | None:
    """What became of a chunk whose task ended: done, when its program
    read it whole; else lost, or to be submitted again. Where its node
    failed the check before any chunk was done, the line that ends the
    run, as a check alone would have."""
    job, index, state, _, node, limit = task
    assert index is not None, "only the check job has no chunk"
    tag = r.jobs.tag(job, index)
    out = os.path.join(r.chunks_dir, f"out.{tag}")
    said = os.path.join(r.chunks_dir, f"err.{tag}")
    code = status_file(os.path.join(r.chunks_dir, f"status.{tag}"))
    span = framed(out, frame) if code in (0, 1) else None
    check = failed_check(r, tag, state, node or "a node", said) if code is None else None
    if check and not t.finished:
        return check
    if check:
        t.failures.append((node or "a node", check.partition(": ")[2]))
        (t.again if t.tries[index] < r.o.tries else t.lost).add(index)
    elif span and code is not None:
        t.finished[index] = code
        order.done(index, out, span, said)
    elif state == "CANCELLED":
        t.cancelled.add(job)
        t.lost.add(index)
    elif state == "TIMEOUT":
        t.timed_out[index] = limit
        t.lost.add(index)
    elif code == 0:
        # The program ended well without reaching its chunk's end.
        t.short.append(node or "a node")
        t.lost.add(index)
    else:
        t.failures.append((node or "a node", last_said(said) or ("" if state != "GONE" else
                                                                  "the controller forgot its task")))
        (t.again if t.tries[index] < r.o.tries else t.lost).add(index)
    return None


def failed_check(r: Run, tag: str, state: str, node: str, said: str) -> str | None:
    """Where a task that checks its node ended before its chunk's
    program, for want of what the check found, the line that says so."""
    if r.checks is None or state not in ("FAILED", "COMPLETED"):
        return None
    try:
        with open(os.path.join(r.chunks_dir, f"check.{tag}"), "rb") as f:
            problems, cores = read_check(f.read())
    except OSError:
        if os.path.exists(said):
            return None
        return (f"the nodes do not see {r.chunks_dir}: a task ended {state} on {node}, and "
                "wrote nothing there; is it on a shared file system?")
    if problems or not cores:
        return f"{node}: {problems[0] if problems else 'the check ended without a word'}"
    return None


def say_losses(r: Run, t: Tally) -> None:
    """The lines for chunks lost for a cause of their own."""
    for job in sorted(t.cancelled):
        r.sp.say(f"its job {job} was cancelled, not by this run: its chunks are not submitted again")
    if t.timed_out:
        limit = sorted(set(t.timed_out.values()))[0]
        n = len(t.timed_out)
        r.sp.say(f"{n} {'chunk' if n == 1 else 'chunks'} ran past {'its' if n == 1 else 'their'} time limit "
                 f"({limit}, TIMEOUT): {'it is' if n == 1 else 'they are'} not submitted again with the same "
                 "limit; give more with --time")
    if t.short:
        r.sp.say(f"{r.o.program} ended with status 0 before the end of its chunk on {t.short[0]}: it does "
                 "not read names as plainsift does, or -0 does not fit it")


def status_file(path: str) -> int | None:
    """The program's status that a task wrote, or None."""
    try:
        with open(path) as f:
            text = f.read().strip()
        return int(text) if text.isdigit() else None
    except OSError:
        return None


def last_said(path: str) -> str:
    """The last line that a task said on standard error, or ''."""
    try:
        with open(path, "rb") as f:
            return last_line(f.read())
    except OSError:
        return ""
