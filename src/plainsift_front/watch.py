"""What a run starts, told to a watcher process that outlives it: the
process groups, Slurm jobs, ssh connections and folders, stopped and
removed however the run ends, even by SIGKILL."""

import json
import os
import re
import shutil
import signal
import subprocess
import time
from typing import Any, NoReturn

from .said import SIGNAL_STATUS


class Watcher:
    """A process of its own that outlives the run: told of every folder,
    process group and ssh connection as they are made, it removes and
    stops them if the run ends without doing so itself, even by
    SIGKILL. Made before any thread."""

    def __init__(self) -> None:
        read_end, self.write_end = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.close(self.write_end)
            _watch(read_end)
        os.close(read_end)
        self.pid = pid
        self.told: list[list[Any]] = []

    def tell(self, kind: str, *what: object) -> None:
        self.told.append([kind, *what])
        os.write(self.write_end, (json.dumps([kind, *what]) + "\n").encode())

    def clean_up(self) -> None:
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


def _watch(read_end: int) -> NoReturn:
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


def clean_up(told: list[list[Any]], patient: bool) -> bool:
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


def cancel_jobs(told: list[list[Any]], patient: bool) -> bool:
    """Cancels the Slurm jobs of told, by id and by the run's job name,
    which a job has before its id is known. True when every controller
    answered."""
    by_cluster: dict[tuple[str, ...], list[str]] = {}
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


def scancel(cluster: tuple[str, ...], args: list[str], patient: bool, deadline: float) -> bool:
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


def start(watcher: Watcher, cmd: list[str], **options: Any) -> subprocess.Popen[bytes]:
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


def on_signals() -> None:
    """INT, TERM and HUP end the run, through its clean-up, with
    130, 143 and 129."""
    def stop(sig: int, _frame: object) -> None:
        for s in SIGNAL_STATUS:
            signal.signal(s, signal.SIG_IGN)
        raise SystemExit(SIGNAL_STATUS[signal.Signals(sig)])
    for s in SIGNAL_STATUS:
        signal.signal(s, stop)
