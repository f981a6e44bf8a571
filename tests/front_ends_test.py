"""Unit tests of the rules that plainsift-hosts and plainsift-slurm
share, and of their own pure parts: cutting a list into chunks, the
names that frame a chunk's output, the check's lines, the statuses, and
the hosts' entries. Run with the source folder as PLAINSIFT_SRC (the
default is ../src beside this file)."""

import os
import sys
import tempfile
import unittest

SRC = os.environ.get("PLAINSIFT_SRC") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
sys.path.insert(0, SRC)
sys.dont_write_bytecode = True
from plainsift_front import check, chunks, hosts, order, said, slurm  # noqa: E402


def on_stderr(call):
    """What call returns, or the status it exits with, and what it wrote
    on descriptor 2, where the speaker writes."""
    read, write = os.pipe()
    saved = os.dup(2)
    os.dup2(write, 2)
    try:
        result = call()
    except SystemExit as e:
        result = e.code
    finally:
        os.dup2(saved, 2)
        os.close(saved)
        os.close(write)
    with os.fdopen(read, "rb") as f:
        return result, f.read().decode()


class Folder(unittest.TestCase):
    """Each test in a folder of its own."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def read(self, name):
        with open(os.path.join(self.dir, name), "rb") as f:
            return f.read()


class Cut(Folder):
    def pieces(self, data, count, nul):
        """The chunks of data, each without the names that frame it."""
        made = chunks.cut(self.write("list", data), self.dir, count, nul)
        start, end = chunks.records(self.dir, nul)
        out = []
        for c in made:
            body = self.read(c)
            self.assertTrue(body.startswith(start) and body.endswith(end), body)
            out.append(body[len(start):len(body) - len(end)])
        return made, out

    def test_chunks_hold_every_name_once_in_order(self):
        cases = [
            # list, nul, the names
            (b"a\nb\nc d\te\n", False, [b"a", b"b", b"c", b"d", b"e"]),
            (b"a\nb\nlast", False, [b"a", b"b", b"last"]),
            (b"a.txt\0b \0c\nd\0", True, [b"a.txt", b"b ", b"c\nd"]),
            (b"a.txt\0b ", True, [b"a.txt", b"b "]),
            (b"x" * 5000 + b"\n", False, [b"x" * 5000]),
        ]
        for data, nul, names in cases:
            for count in (1, 2, 3, 7):
                with self.subTest(data=data[:20], count=count):
                    _, pieces = self.pieces(data, count, nul)
                    sep = b"\0" if nul else None
                    got = [n for p in pieces for n in (p.split(sep) if nul else p.split()) if n]
                    self.assertEqual(got, names)
                    # Each piece ends with its separator, so that the end
                    # name is one of its own.
                    for p in pieces:
                        self.assertIn(p[-1:], (b"\0",) if nul else (b"\n", b" ", b"\t"))

    def test_no_chunk_without_a_name(self):
        made, _ = self.pieces(b"a\n" + b" " * 100 + b"\n", 8, False)
        self.assertEqual(len(made), 1)
        made, _ = self.pieces(b" \n\t\n", 3, False)
        self.assertEqual(made, [])


class Framed(Folder):
    def test_the_output_between_the_start_and_the_end(self):
        start, end = b"c/start\n", b"c/end\n"
        cases = [
            (b"c/start\na\nb\nc/end\n", b"a\nb\n"),
            (b"hello from the login shell\nc/start\na\nc/end\n", b"a\n"),
            (b"c/start\nc/end\n", b""),
            # Stopped short of its end, or the end only as a name's tail.
            (b"c/start\na\n", None),
            (b"c/start\nxc/end\n", None),
            (b"a\nc/end\n", None),
        ]
        for data, want in cases:
            with self.subTest(data=data):
                path = self.write("out", data)
                span = chunks.framed(path, (start, end))
                self.assertEqual(None if span is None else data[span[0]:span[1]], want)
        self.assertIsNone(chunks.framed(os.path.join(self.dir, "missing"), (start, end)))

    def test_first_and_last_names(self):
        # A list longer than the block that each end is read from.
        long_list = b"first\n" + b"x\n" * 40000 + b"last\n"
        for data, nul, want in [(b"  a\nb c \n", False, (b"a", b"c")), (b"a\0b\0", True, (b"a", b"b")),
                                (long_list, False, (b"first", b"last")),
                                (b" \n", False, (None, None)), (b"", True, (None, None))]:
            with self.subTest(data=data):
                self.assertEqual(chunks.first_and_last(self.write("l", data), nul), want)

    def test_lines_read_for_nul_separated_names(self):
        for data, nul, want in [(b"a\nb\n", True, True), (b"a\0b\n", True, False), (b"a b", True, False),
                                (b"a\nb\n", False, False)]:
            with self.subTest(data=data, nul=nul):
                self.assertEqual(chunks.lines_for_nul(self.write("l", data), nul), want)


class Check(unittest.TestCase):
    def test_lines_before_the_mark_are_the_login_shell_s(self):
        out = b"motd: welcome\r\nplainsift-check\ncannot see /x: the file system is not mounted there?\n"
        self.assertEqual(check.read_check(out), (["cannot see /x: the file system is not mounted there?"], None))
        self.assertEqual(check.read_check(b"cores 12\nplainsift-check\ncores 4\n"), ([], 4))
        self.assertEqual(check.read_check(b""), ([], None))

    def test_last_line(self):
        self.assertEqual(said.last_line(b"one\n  two  \n\n"), "two")
        self.assertEqual(said.last_line(b"\n \n"), "")


class Statuses(unittest.TestCase):
    def status(self, names, finished, failures):
        status, text = on_stderr(lambda: order.status_of(said.Speaker("me"), names, finished, failures))
        return status, text.splitlines()

    def test_statuses_and_lines(self):
        self.assertEqual(self.status(["a", "b"], {0: 0, 1: 0}, []), (said.OK, []))
        self.assertEqual(self.status(["a", "b"], {0: 0, 1: 1}, []), (said.UNREAD, []))
        self.assertEqual(self.status(["a"], {0: 0}, [("h", "")]), (said.OK, ["me: h failed 1 try; it ran again elsewhere"]))
        status, lines = self.status(["a", "b"], {0: 0}, [("h", "x"), ("h", "x"), ("g", "")])
        self.assertEqual(status, said.LOST)
        self.assertEqual(lines, ["me: g failed 1 try", "me: h failed 2 tries (x)",
                                 "me: 1 of 2 chunks failed on every try: the output lacks them"])


class Hosts(unittest.TestCase):
    def failure(self, call):
        with self.assertRaises(said.Failure) as e:
            call()
        return e.exception.status, e.exception.line

    def test_entries(self):
        h = hosts.host_of("8/ssh -p 2222 host1", ["ssh"])
        self.assertEqual((h.name, h.ssh, h.login, h.slots, h.local), ("host1", ["ssh", "-p", "2222"], "host1", 8, False))
        h = hosts.host_of("host2", ["ssh", "-F", "cfg"])
        self.assertEqual((h.ssh, h.slots), (["ssh", "-F", "cfg"], 0))
        h = hosts.host_of("3/:", ["ssh"])
        self.assertEqual((h.name, h.slots, h.local), ("this machine", 3, True))
        for entry, line in [("0/h", "0/h: a host with no job slots"),
                            ("1001/h", "1001/h: 1001 job slots; a host takes at most 1000"),
                            ("@g/h", "@g/h: host groups are not taken here; name the hosts themselves")]:
            with self.subTest(entry=entry):
                self.assertEqual(self.failure(lambda: hosts.host_of(entry, ["ssh"])), (said.CANNOT_RUN, line))

    def test_connect_timeout_bounds(self):
        here = os.path.dirname(sys.executable)
        for value in ("0", "3601", "99999999999999999999", "1.5", "x"):
            with self.subTest(value=value):
                self.assertEqual(self.failure(lambda: hosts.parse(["--connect-timeout", value, ":", sys.executable],
                                                                  here)),
                                 (said.CANNOT_RUN, f"--connect-timeout {value}: not a whole number of seconds from 1 to 3600"))
        self.assertEqual(hosts.parse(["--connect-timeout=3600", ":", sys.executable], here).connect_timeout, 3600)


    def test_chunks_a_slot(self):
        k = hosts.SPARE_CHUNK_BYTES
        for slots, size, count in [(45, 0, 45), (45, 8 * 1024 * 1024, 45), (45, 100 * k, 100),
                                   (45, 1000 * k, 135), (1, 3 * k - 1, 2), (1, 3 * k, 3)]:
            with self.subTest(slots=slots, size=size):
                self.assertEqual(hosts.chunk_count(slots, size), count)


class Slurm(unittest.TestCase):
    def test_allocation_slots(self):
        cases = [({}, None), ({"SLURM_JOB_ID": "5", "SLURM_NTASKS": "6"}, 6),
                 ({"SLURM_JOB_ID": "5", "SLURM_JOB_CPUS_PER_NODE": "2(x3),1"}, 7),
                 ({"SLURM_JOB_ID": "5"}, 1)]
        for env, want in cases:
            with self.subTest(env=env):
                saved = {k: os.environ.pop(k) for k in ("SLURM_JOB_ID", "SLURM_NTASKS", "SLURM_JOB_CPUS_PER_NODE")
                         if k in os.environ}
                os.environ.update(env)
                try:
                    self.assertEqual(slurm.allocation_slots(), want)
                finally:
                    for k in env:
                        del os.environ[k]
                    os.environ.update(saved)

    def test_useful_line(self):
        self.assertEqual(slurm.useful_line("sbatch: unrecognized option '--x'\nTry \"sbatch --help\" for more\n"),
                         "sbatch: unrecognized option '--x'")
        self.assertEqual(slurm.useful_line("one\nsbatch: error: Batch job submission failed: x\n"),
                         "sbatch: error: Batch job submission failed: x")
        self.assertEqual(slurm.useful_line("sbatch: error: invalid partition\nsbatch: the partitions are a, b\n"),
                         "sbatch: error: invalid partition")
        self.assertEqual(slurm.useful_line(""), "")


class TaskCheck(Folder):
    """What a task that checks its node left says of the run."""

    def failed(self, state, files, checks=("x",)):
        for name, data in files.items():
            self.write(name, data)
        r = slurm.Run(None, None, None, "/", self.dir, "/p", list(checks) if checks is not None else None)
        return slurm.failed_check(r, "0003.17", state, "n2", os.path.join(self.dir, "err.0003.17"))

    def test_what_the_files_say(self):
        problem = b"plainsift-check\ncannot see /x: the file system is not mounted there?\n"
        ok = b"plainsift-check\ncores 4\n"
        seen = f"the nodes do not see {self.dir}: a task ended FAILED on n2, and wrote nothing there; " \
               "is it on a shared file system?"
        for state, files, want in [
                ("FAILED", {"check.0003.17": problem, "err.0003.17": b""},
                 "n2: cannot see /x: the file system is not mounted there?"),
                ("FAILED", {"check.0003.17": b"plainsift-check\n", "err.0003.17": b""},
                 "n2: the check ended without a word"),
                ("FAILED", {}, seen),
                ("FAILED", {"err.0003.17": b"killed\n"}, None),
                ("FAILED", {"check.0003.17": ok, "err.0003.17": b""}, None),
                ("CANCELLED", {}, None),
                ("NODE_FAIL", {}, None)]:
            with self.subTest(state=state, files=sorted(files)):
                for name in os.listdir(self.dir):
                    os.unlink(os.path.join(self.dir, name))
                self.assertEqual(self.failed(state, files), want)
        self.assertIsNone(self.failed("FAILED", {}, checks=None), "a task that checks nothing")


if __name__ == "__main__":
    unittest.main()
