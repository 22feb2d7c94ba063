#!/usr/bin/python3
"""Runs the built pellwyn-cli as a process, as a script or a person at a terminal would.

Disc work goes to image recorders (PELLWYN_IMAGE_RECORDERS) or, with --vdrive, to the
virtual recorder; what was written is read back with xorriso, an independent reader.
Usage: test_cli.py --cli PATH [--vdrive LIBRARY] [unittest arguments: class names]
"""

import argparse
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest
from pathlib import Path

CLI = None
VDRIVE = None
UDFREAD = None


def xorriso(indev, *args, env=None):
    res = subprocess.run(["xorriso", "-indev", indev, *args], capture_output=True, text=True, env=env, timeout=120)
    return res.stdout + res.stderr


def sessions(indev, env=None):
    return len(re.findall(r"^ISO session\s*:", xorriso(indev, "-toc", env=env), re.M))


def compares_equal(indev, folder, env=None):
    out = xorriso(indev, "-compare_r", str(folder), "/", env=env)
    return "Both file objects match as far as expectable" in out and "Differences detected" not in out, out


def data_lba(image, path):
    """The first block of a file's data in an image, as xorriso reports it."""
    out = xorriso("stdio:%s" % image, "-find", path, "-exec", "report_lba")
    m = re.search(r"File data lba:\s*\d+\s*,\s*(\d+)", out)
    assert m, out
    return int(m.group(1))


def flip_byte(image, path, offset=1000):
    """Changes one byte of a file's data inside an image, as a failing disc would."""
    at = data_lba(image, path) * 2048 + offset
    with open(image, "r+b") as f:
        f.seek(at)
        b = f.read(1)
        f.seek(at)
        f.write(bytes([b[0] ^ 0x20]))


class CliCase(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="pellwyn-cli-"))
        self.tmp = self.dir / "tmp"
        self.tmp.mkdir()
        self.image = self.dir / "disc.iso"
        self.env = dict(os.environ, PELLWYN_IMAGE_RECORDERS="%s@dvd" % self.image, TMPDIR=str(self.tmp),
                        LC_ALL="C.UTF-8")
        self.env.pop("LD_PRELOAD", None)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def folder(self, name, files):
        root = self.dir / name
        for rel, content in files.items():
            p = root / rel
            p.parent.mkdir(parents=True, exist_ok=True)
            if isinstance(content, int):
                with open(p, "wb") as f:
                    f.truncate(content)  # sparse: big and quick to make
            else:
                p.write_bytes(content if isinstance(content, bytes) else content.encode())
        return root

    def run_cli(self, *args, env=None, timeout=120):
        return subprocess.run([CLI, *map(str, args)], capture_output=True, text=True, env=env or self.env,
                              timeout=timeout)


class TestUsage(CliCase):
    # Each bad command line ends before anything is touched: exit 2, one line that says
    # what is wrong, the usage, and no image file made.
    def test_bad_arguments(self):
        src = self.folder("src", {"a.txt": "a"})
        cases = [
            ([], "a command is missing", "Usage: pellwyn-cli COMMAND"),
            (["frobnicate"], "unknown command 'frobnicate'", "Usage: pellwyn-cli COMMAND"),
            (["burn"], "burn: the folder is missing", "Usage: pellwyn-cli burn FOLDER"),
            (["burn", src, src], "burn takes one folder", "Usage: pellwyn-cli burn FOLDER"),
            (["verify", src, "other"], "verify takes one folder", "Usage: pellwyn-cli verify FOLDER"),
            (["burn", self.dir / "missing"], "no such folder: ", "Usage: pellwyn-cli burn FOLDER"),
            (["burn", src / "a.txt"], "no such folder: ", "Usage: pellwyn-cli burn FOLDER"),
            (["burn", src, "--recorder", "7"], "unknown recorder '7'", "Usage: pellwyn-cli burn FOLDER"),
            (["burn", src, "-r", "No Such Drive"], "unknown recorder 'No Such Drive'", "Usage: pellwyn-cli burn"),
            (["erase", "--recorder", "/dev/nothing"], "unknown recorder '/dev/nothing'", "Usage: pellwyn-cli erase"),
            (["burn", src, "--volume", "A", "--volume", "B"], "option --volume given twice", "Usage: pellwyn-cli burn"),
            (["burn", src, "--verify", "--verify"], "option --verify given twice", "Usage: pellwyn-cli burn"),
            (["check", "-r", "1", "--recorder=1"], "option --recorder given twice", "Usage: pellwyn-cli check"),
            (["burn", src, "--recorder"], "option --recorder needs a value", "Usage: pellwyn-cli burn"),
            (["erase", "--volume", "X"], "erase takes no option --volume", "Usage: pellwyn-cli erase"),
            (["erase", "--bogus"], "unknown option '--bogus'", "Usage: pellwyn-cli erase"),
            (["erase", "--full=yes"], "option --full takes no value", "Usage: pellwyn-cli erase"),
            (["check", "extra"], "check takes no argument 'extra'", "Usage: pellwyn-cli check"),
            (["--finalize", "burn", src], "option --finalize before a command", "Usage: pellwyn-cli COMMAND"),
        ]
        for args, error, usage in cases:
            with self.subTest(args=[str(a) for a in args]):
                res = self.run_cli(*args)
                self.assertEqual(res.returncode, 2, res.stderr)
                lines = res.stderr.splitlines()
                self.assertTrue(lines[0].startswith("pellwyn-cli: ") and error in lines[0], res.stderr)
                self.assertTrue(any(l.startswith(usage) for l in lines[1:]), res.stderr)
                self.assertEqual(res.stdout, "")
                self.assertFalse(self.image.exists())

    def test_help(self):
        for args, shown in [(["--help"], "Commands:"), (["burn", "--help"], "--finalize"),
                            (["check", "-h"], "MD5"), (["--version"], "version 1.0 beta 1")]:
            with self.subTest(args=args):
                res = self.run_cli(*args)
                self.assertEqual(res.returncode, 0, res.stderr)
                self.assertIn(shown, res.stdout)


class TestBurn(CliCase):
    # The recorder list, a verified burn that an independent reader finds equal, a
    # second burn that appends, and a flipped byte that the verification reports.
    def test_burn_append_verify(self):
        second = self.dir / "second.iso"
        self.env["PELLWYN_IMAGE_RECORDERS"] = "%s@dvd:%s@cd" % (self.image, second)
        res = self.run_cli("recorders")
        self.assertEqual(res.returncode, 0, res.stderr)
        lines = res.stdout.splitlines()
        self.assertEqual(len(lines), 2, res.stdout)
        self.assertEqual(lines[0], "1\tImage file %s\t%s\tblank\t4.38 GB" % (self.image, self.image))
        self.assertRegex(lines[1], r"^2\tImage file %s\t%s\tblank\t70\d\.\d\d MB$" % (second, second))

        first = self.folder("first", {"a.txt": "alpha", "dir/b.bin": os.urandom(300000), ".hidden/c": "dot"})
        res = self.run_cli("burn", first, "--verify", "--volume", "Backup 1")
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual(res.stdout, "All files seems be ok\n")
        equal, out = compares_equal("stdio:%s" % self.image, first)
        self.assertTrue(equal, out)
        self.assertIn("Volume id    : 'Backup 1'", xorriso("stdio:%s" % self.image, "-toc"))
        self.assertFalse(second.exists())

        more = self.folder("more", {"d.txt": "delta"})
        res = self.run_cli("burn", more, "--recorder", "Image file %s" % self.image)
        self.assertEqual((res.returncode, res.stdout), (0, "Burn complete\n"), res.stderr)
        self.assertEqual(sessions("stdio:%s" % self.image), 2)
        listed = xorriso("stdio:%s" % self.image, "-find", "/", "-type", "f")
        for name in ("'/a.txt'", "'/dir/b.bin'", "'/.hidden/c'", "'/d.txt'"):
            self.assertIn(name, listed)
        res = self.run_cli("recorders")
        self.assertRegex(res.stdout.splitlines()[0], r"\tappendable\t4\.3\d GB$")

        # The newest session holds both folders; the verification compares it with one
        # that holds the same.
        both = self.folder("both", {"a.txt": "alpha", "dir/b.bin": (first / "dir/b.bin").read_bytes(),
                                    ".hidden/c": "dot", "d.txt": "delta"})
        res = self.run_cli("verify", both, "-r", str(self.image))
        self.assertEqual((res.returncode, res.stdout), (0, "All files seems be ok\n"), res.stderr)

        flip_byte(self.image, "/dir/b.bin")
        res = self.run_cli("verify", both, "-q")
        self.assertEqual(res.returncode, 1, res.stderr)
        self.assertEqual(res.stdout.splitlines(), ["Verify ERROR", str(both / "dir/b.bin")])
        log = self.tmp / "error_verify_pellwyn.log"
        self.assertEqual(log.read_bytes(), str(both / "dir/b.bin").encode() + b"\n")
        self.assertIn(str(log), res.stderr)

    # A verified burn onto an image that holds a session compares the burnt folder: the
    # files the newest session took over (an empty one too) are no difference. A file the
    # newest session wrote, or a source file the medium lacks, still is, and is named.
    def test_verify_after_append(self):
        first = self.folder("first", {"a.txt": "alpha", "dir/b.txt": "beta", "empty": ""})
        self.assertEqual(self.run_cli("burn", first, "-q").returncode, 0)
        more = self.folder("more", {"d.txt": "delta", "dir/b.txt": "beta, newer"})
        res = self.run_cli("burn", more, "--verify")
        self.assertEqual((res.returncode, res.stdout), (0, "All files seems be ok\n"), res.stderr)
        self.assertEqual(sessions("stdio:%s" % self.image), 2)
        listed = xorriso("stdio:%s" % self.image, "-find", "/", "-type", "f")
        for name in ("'/a.txt'", "'/dir/b.txt'", "'/empty'", "'/d.txt'"):
            self.assertIn(name, listed)
        extra = self.folder("extra", {"d.txt": "delta", "dir/b.txt": "beta, newer", "new.txt": "new"})
        log = self.tmp / "error_verify_pellwyn.log"
        for source, lacking in [(more, None), (first, "%s/d.txt" % self.image), (extra, str(extra / "new.txt"))]:
            with self.subTest(source=source.name):
                if log.exists():
                    log.unlink()
                res = self.run_cli("verify", source, "-q")
                if lacking is None:
                    self.assertEqual((res.returncode, res.stdout), (0, "All files seems be ok\n"), res.stderr)
                    continue
                self.assertEqual(res.returncode, 1, res.stderr)
                self.assertIn("SOURCE folder and target folder ERROR. Wrong file amount", res.stderr)
                self.assertEqual(res.stdout.splitlines(), [lacking])
                self.assertEqual(log.read_bytes().splitlines(), [lacking.encode()])
                self.assertIn(str(log), res.stderr)

    # Refusals of the burn end in 3 with the window's words, nothing written.
    def test_refusals(self):
        src = self.folder("src", {"big.bin": 2 * 1024 * 1024})
        self.env["PELLWYN_IMAGE_RECORDERS"] = "%s@1M" % self.image
        res = self.run_cli("burn", src)
        self.assertEqual(res.returncode, 3)
        self.assertIn("pellwyn-cli: Not enough free space on this medium", res.stderr)
        self.assertFalse(self.image.exists())
        self.env["PELLWYN_IMAGE_RECORDERS"] = "%s@dvd" % self.image
        small = self.folder("small", {"a.txt": "a", "b.txt": "b"})
        self.assertEqual(self.run_cli("burn", small, "--finalize", "-q").returncode, 0)
        res = self.run_cli("verify", src)
        self.assertEqual(res.returncode, 1)
        self.assertIn("SOURCE folder and target folder ERROR. Wrong file amount", res.stderr)

    # A file that yields fewer bytes than its size (one in /sys, reached through a link)
    # fails the burn naming it, rather than reaching the disc filled up with zeros.
    def test_short_read(self):
        candidates = ["/sys/kernel/profiling", "/sys/kernel/uevent_seqnum", "/sys/kernel/mm/transparent_hugepage/enabled"]
        short = next((c for c in candidates if os.path.exists(c) and os.stat(c).st_size > len(Path(c).read_bytes())),
                     None)
        self.assertIsNotNone(short, "no file in /sys yields fewer bytes than its size here")
        first = self.folder("first", {"keep.txt": "kept"})
        self.assertEqual(self.run_cli("burn", first, "-q").returncode, 0)
        before = self.image.read_bytes()
        src = self.folder("src", {"a.txt": "alpha"})
        (src / "kernel").symlink_to(short)
        res = self.run_cli("burn", src, "-q")
        self.assertEqual(res.returncode, 3, res.stderr)
        self.assertIn("pellwyn-cli: Cannot read file %s: it ended after " % (src / "kernel"), res.stderr)
        self.assertEqual(res.stdout, "")
        self.assertEqual(self.image.read_bytes(), before)

    # A burn walks its folder once and opens each file once, when its data is read: a
    # file's name reaches the system at most three times (the free-space count, the
    # burn's walk, the check after the write) and is opened once; a file that cannot be
    # read is still found before anything is written (test_unreadable_source in
    # burnia_backend).
    def test_file_lookups(self):
        if not shutil.which("strace"):
            self.skipTest("strace is missing (Debian package strace)")
        files = {"f%03d.txt" % i: "file %d" % i for i in range(20)}
        files.update({"sub/g%03d.txt" % i: "inner %d" % i for i in range(20)})
        src = self.folder("src", files)
        trace = self.dir / "trace"
        calls = "open,openat,openat2,stat,lstat,newfstatat,statx,access,faccessat,faccessat2"
        res = subprocess.run(["strace", "-f", "-qq", "-e", "trace=" + calls, "-o", str(trace), CLI, "burn", str(src),
                              "-q"], capture_output=True, text=True, env=self.env, timeout=120)
        if res.returncode != 0 and not trace.exists():
            self.skipTest("strace cannot trace here: " + res.stderr.strip())
        self.assertEqual(res.returncode, 0, res.stderr)
        lines = trace.read_text().splitlines()
        for rel in files:
            name = Path(rel).name
            named = [l for l in lines if re.search(r'[("/]%s"' % re.escape(name), l)]
            opens = [l for l in named if re.match(r"^\d+\s+open", l)]
            with self.subTest(file=rel):
                self.assertEqual(len(opens), 1, "\n".join(named))
                self.assertLessEqual(len(named) - len(opens), 3, "\n".join(named))
        equal, out = compares_equal("stdio:%s" % self.image, src)
        self.assertTrue(equal, out)

    def test_erase(self):
        src = self.folder("src", {"a.txt": "a"})
        self.assertEqual(self.run_cli("burn", src, "-q").returncode, 0)
        res = self.run_cli("erase", "--full")
        self.assertEqual((res.returncode, res.stdout), (0, "Free space on this medium: 4.38 GB\n"), res.stderr)
        self.assertEqual(self.run_cli("recorders").stdout.split("\t")[3], "blank")
        res = self.run_cli("verify", src)
        self.assertEqual(res.returncode, 3)


class TestInterrupt(CliCase):
    # SIGINT or SIGTERM during the write cancels it the way Cancel does: exit 130, the
    # medium as it was before, its earlier session intact and readable.
    def test_signal_during_write(self):
        first = self.folder("first", {"keep.txt": "kept"})
        self.assertEqual(self.run_cli("burn", first, "-q").returncode, 0)
        before = self.image.stat().st_size
        big = self.folder("big", {"large.bin": 1024 * 1024 * 1024})
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                p = subprocess.Popen([CLI, "burn", str(big), "--verify"], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, env=self.env)
                seen = stderr_until(p, "Writing data", 60)
                self.assertIn("Writing data", seen)
                p.send_signal(sig)
                out, err = p.communicate(timeout=60)
                self.assertEqual(p.returncode, 130, seen + err)
                self.assertIn("the medium is as it was", err)
                self.assertNotIn("All files seems be ok", out)
                self.assertEqual(self.image.stat().st_size, before)
                self.assertEqual(sessions("stdio:%s" % self.image), 1)
                equal, text = compares_equal("stdio:%s" % self.image, first)
                self.assertTrue(equal, text)

    # A verification stops before its next file at the first signal, and at once at the
    # second, without waiting for the file being compared.
    def test_signal_during_verification(self):
        src = self.folder("src", {"a/large.bin": 512 * 1024 * 1024, "b.txt": "b"})
        self.assertEqual(self.run_cli("burn", src, "-q").returncode, 0)
        for signals, said in ((1, "Verify cancelled\n"), (2, "")):
            with self.subTest(signals=signals):
                p = subprocess.Popen([CLI, "verify", str(src)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True, env=self.env)
                line = p.stderr.readline()
                self.assertTrue(line.startswith("Verify file: 1 from 2"), line)
                for _ in range(signals):
                    p.send_signal(signal.SIGINT)
                    time.sleep(0.05)
                out, err = p.communicate(timeout=60)
                self.assertEqual((p.returncode, out), (130, said), err)

    # Before a job starts nothing is touched: the program ends at once.
    def test_signal_before_job(self):
        p = subprocess.Popen([CLI, "burn", str(self.dir)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             env=self.env)
        # Once the program has taken the signal over (blocked, for its watcher), not before.
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            status = Path("/proc/%d/status" % p.pid).read_text()
            if int(re.search(r"^SigBlk:\s*([0-9a-f]+)", status, re.M).group(1), 16) & (1 << (signal.SIGINT - 1)):
                break
            time.sleep(0.001)
        p.send_signal(signal.SIGINT)
        p.communicate(timeout=60)
        # Whether the signal came before or after the job started, the medium was not written.
        self.assertEqual(p.returncode, 130)
        self.assertTrue(not self.image.exists() or self.image.stat().st_size == 0)


class TestCancelMedia(CliCase):
    # Ctrl-C during a write says what the medium holds now, and the next burn builds on
    # the last complete session, or is refused with the reason when there is none. On
    # media with a table of contents libburn keeps what the drive took: what a real drive
    # leaves there is the virtual recorder's guess (tests/vdrive/README.md).
    LEFT = "now holds an incomplete session, which cannot be read; it takes further sessions, " \
           "and the next burn builds on its last complete session"
    AS_IT_WAS = "interrupted before the session was complete: the medium is as it was"
    CASES = [
        # medium (None: an image file), an earlier session?, what the cancel says, what the next burn says
        ("cd-r", True, LEFT, None),
        ("dvd-r", True, LEFT, None),
        ("dvd+r", True, LEFT, None),
        ("bd-r", True, LEFT, None),
        ("dvd+r", False, "now holds an incomplete session and no complete one: nothing can be added to it",
         "is incomplete (a write that was cancelled or failed) and no earlier session on it can be read"),
        ("dvd+rw", True, AS_IT_WAS, None),
        ("bd-re", True, AS_IT_WAS, None),
        (None, True, AS_IT_WAS, None),
    ]

    def test_cancel_then_burn(self):
        first = self.folder("first", {"one.txt": "earlier session", "sub/two.bin": os.urandom(50000)})
        big = self.folder("big", {"large.bin": 64 * 1024 * 1024})
        # An image file takes no delay: enough that the write is not over at once.
        huge = self.folder("huge", {"large.bin": 1024 * 1024 * 1024})
        third = self.folder("third", {"three.txt": "after the cancel"})
        both = self.folder("both", {"one.txt": "earlier session", "sub/two.bin": (first / "sub/two.bin").read_bytes(),
                                    "three.txt": "after the cancel"})
        for n, (medium, earlier, said, refused) in enumerate(self.CASES):
            with self.subTest(medium=medium or "image file", earlier=earlier):
                drive = self.dir / ("drive%d" % n)
                drive.mkdir()
                control = drive / "control"
                control.write_text("")
                if medium:
                    env = dict(self.env, LD_PRELOAD=VDRIVE, VDRIVE_STATE=str(drive / "state"), VDRIVE_PROFILE=medium,
                               VDRIVE_CONTROL=str(control), PELLWYN_IMAGE_RECORDERS="")
                    indev = "/dev/sr0"
                else:
                    image = drive / "disc.iso"
                    env = dict(self.env, PELLWYN_IMAGE_RECORDERS="%s@dvd" % image)
                    indev = "stdio:%s" % image
                if earlier:
                    res = self.run_cli("burn", first, "-q", env=env, timeout=300)
                    self.assertEqual(res.returncode, 0, res.stderr)
                # Slow writes, so that the signal lands while the drive takes the session.
                control.write_text("write_delay_ms=40")
                p = subprocess.Popen([CLI, "burn", str(big if medium else huge)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True, env=env)
                seen = stderr_until(p, "Writing data")
                self.assertIn("Writing data", seen)
                if medium:
                    time.sleep(1)
                p.send_signal(signal.SIGINT)
                out, err = p.communicate(timeout=300)
                control.write_text("")
                self.assertEqual(p.returncode, 130, seen + err)
                self.assertIn(said, err)
                if said != self.AS_IT_WAS:
                    # Neither a verification nor a check passes off the cut session as read.
                    for args in (["check"], ["verify", first]):
                        res = self.run_cli(*args, env=env, timeout=300)
                        self.assertEqual(res.returncode, 3, res.stdout + res.stderr)
                        self.assertIn("is incomplete (a write that was cancelled or failed): readers find nothing "
                                      "whole on it", res.stderr)
                res = self.run_cli("burn", third, "-q", env=env, timeout=300)
                if refused:
                    self.assertEqual(res.returncode, 3, res.stderr)
                    self.assertIn(refused, res.stderr)
                    continue
                self.assertEqual(res.returncode, 0, res.stderr)
                # The newest session holds the earlier files and the new ones, and checks.
                equal, text = compares_equal(indev, both, env=env)
                self.assertTrue(equal, text)
                res = self.run_cli("check", env=env, timeout=300)
                self.assertEqual(res.returncode, 0, res.stderr)
                self.assertIn("All checksums match", res.stdout)


class TestProgress(CliCase):
    def read_pty(self, args, columns):
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
        p = subprocess.Popen([CLI, *map(str, args)], stdout=subprocess.PIPE, stderr=slave, env=self.env)
        os.close(slave)
        shown = b""
        while True:
            ready, _, _ = select.select([master], [], [], 60)
            if not ready:
                break
            try:
                chunk = os.read(master, 65536)
            except OSError:  # EIO: the program closed its end
                break
            if not chunk:
                break
            shown += chunk
        out = p.stdout.read().decode()
        p.stdout.close()
        p.wait(timeout=60)
        os.close(master)
        return p.returncode, out, shown.decode(errors="replace")

    # On a terminal: one line redrawn in place, with phase, bar, times and bytes, never
    # wider than the terminal; the result on stdout.
    def test_terminal(self):
        src = self.folder("src", {"large.bin": 256 * 1024 * 1024, "a.txt": "a"})
        for columns in (200, 60):
            with self.subTest(columns=columns):
                if self.image.exists():
                    self.image.unlink()
                rc, out, shown = self.read_pty(["burn", src, "--verify"], columns)
                self.assertEqual((rc, out), (0, "All files seems be ok\n"), shown)
                self.assertIn("\r", shown)
                self.assertIn("\x1b[K", shown)
                draws = re.findall(r"\r([^\r\n]*)\x1b\[K", shown)
                self.assertTrue(all(len(d) < columns for d in draws), [d for d in draws if len(d) >= columns])
                writing = [d for d in draws if d.startswith("Writing data [")]
                self.assertTrue(writing, shown)
                if columns == 200:
                    self.assertRegex(writing[-1], r"^Writing data \[[#-]{20}\] \d+%  [\d.,]+ ?\w+ of 2\d\d\.\d\d MB  "
                                                  r"Elapsed time: \d+ s   Estimated time: \d+ s   Remaining time: -?\d+ s$")
                else:
                    self.assertRegex(writing[-1], r"^Writing data \[[#-]{10}\] \d+%  ")
                self.assertTrue(any(d.startswith("Verify file: ") for d in draws), shown)

    # Without a terminal: plain lines, no carriage returns; --quiet: nothing but the result.
    def test_plain_and_quiet(self):
        src = self.folder("src", {"f%02d.txt" % i: "file %d" % i for i in range(20)})
        res = self.run_cli("burn", src, "--verify")
        self.assertEqual((res.returncode, res.stdout), (0, "All files seems be ok\n"), res.stderr)
        self.assertNotIn("\r", res.stderr)
        self.assertNotIn("\x1b", res.stderr)
        lines = res.stderr.splitlines()
        self.assertIn("Preparing disc image", lines)
        self.assertTrue(any(l.startswith("Completed ") for l in lines), res.stderr)
        # A line when the verification starts and every few seconds, not one per file.
        verifying = [l for l in lines if l.startswith("Verify file: ")]
        self.assertTrue(verifying and verifying[0].startswith("Verify file: 1 from 20"), res.stderr)
        self.assertLess(len(verifying), 5, res.stderr)
        res = self.run_cli("burn", src, "--quiet")
        self.assertEqual((res.returncode, res.stdout, res.stderr), (0, "Burn complete\n", ""))


class TestCheck(CliCase):
    # The checksums come from another writer (xorriso -md5 on), so the check reads what
    # libisofs records, not what Pellwyn believes it wrote.
    def xorriso_write(self, folder, image):
        res = subprocess.run(["xorriso", "-md5", "on", "-dev", "stdio:%s" % image, "-map", str(folder), "/",
                              "-commit"], capture_output=True, text=True, timeout=120)
        self.assertEqual(res.returncode, 0, res.stderr)

    def test_check(self):
        src = self.folder("src", {"a.txt": "alpha", "sub/b.bin": os.urandom(3 * 1024 * 1024),
                                  "sub/c.txt": "gamma"})
        more = self.folder("more", {"d.txt": "delta"})
        single = self.dir / "single.iso"
        self.xorriso_write(src, single)
        double = self.dir / "double.iso"
        self.xorriso_write(src, double)
        self.xorriso_write(more, double)  # the newest session starts beyond block 0
        flipped = self.dir / "flipped.iso"
        shutil.copy(single, flipped)
        flip_byte(flipped, "/sub/b.bin")
        plain = self.dir / "plain.iso"
        res = subprocess.run(["xorriso", "-dev", "stdio:%s" % plain, "-map", str(src), "/", "-commit"],
                             capture_output=True, text=True, timeout=120)
        self.assertEqual(res.returncode, 0, res.stderr)
        # Pellwyn's own burns record sums too: two sessions, the second appended.
        ours = self.dir / "ours.iso"
        self.env["PELLWYN_IMAGE_RECORDERS"] = str(ours)
        self.assertEqual(self.run_cli("burn", src, "-q").returncode, 0)
        self.assertEqual(self.run_cli("burn", more, "-q").returncode, 0)
        ours_flipped = self.dir / "ours-flipped.iso"
        shutil.copy(ours, ours_flipped)
        # c.txt lies in the first session, which the newest one's own sum does not
        # cover: only its file sum finds it. d.txt lies in the newest session.
        flip_byte(ours_flipped, "/sub/c.txt", offset=2)
        flip_byte(ours_flipped, "/d.txt", offset=1)
        cases = [
            (single, 0, ["All checksums match: 3 files and the session"]),
            (double, 0, ["All checksums match: 4 files and the session"]),
            (flipped, 1, ["Checksum ERROR", "differs: /sub/b.bin", "differs: the session"]),
            (ours, 0, ["All checksums match: 4 files and the session"]),
            (ours_flipped, 1, ["Checksum ERROR", "differs: /d.txt", "differs: /sub/c.txt", "differs: the session"]),
            (plain, 3, []),
        ]
        for image, rc, out in cases:
            with self.subTest(image=image.name):
                res = self.run_cli("check", env=dict(self.env, PELLWYN_IMAGE_RECORDERS=str(image)))
                self.assertEqual(res.returncode, rc, res.stdout + res.stderr)
                self.assertEqual(res.stdout.splitlines(), out)
                if rc == 3:
                    self.assertIn("carries no MD5 checksums", res.stderr)
                    continue
                # The progress counts what is read once: the newest session's blocks and the
                # files read apart, at most the image, and never less than its largest file.
                units = {"B": 1, "KB": 1 << 10, "MB": 1 << 20, "GB": 1 << 30}
                totals = {float(n) * units[u] for n, u in
                          re.findall(r"(?m)^Checking checksums .* of ([\d.]+) ?([KMG]?B)\b", res.stderr)}
                self.assertEqual(len(totals), 1, res.stderr)
                total = totals.pop()
                self.assertLessEqual(total, image.stat().st_size * 1.005, res.stderr)
                self.assertGreaterEqual(total, 3 * 1024 * 1024 * 0.995, res.stderr)


class TestCheckReads(CliCase):
    # The check reads the newest session once: the files of that session are summed from
    # the same read as the session's sum, not read again one by one after it. Counted
    # from the READ commands the virtual recorder's trace records for one file's blocks.
    def test_session_read_once(self):
        state = self.dir / "drive"
        state.mkdir()
        env = dict(self.env, LD_PRELOAD=VDRIVE, VDRIVE_STATE=str(state / "state"), VDRIVE_PROFILE="dvd+rw",
                   VDRIVE_TRACE=str(state / "trace"), PELLWYN_IMAGE_RECORDERS="")
        src = self.folder("src", {"a.txt": "alpha", "dir/big.bin": os.urandom(3 * 1024 * 1024)})
        res = self.run_cli("burn", src, "-q", "-r", "/dev/sr0", env=env, timeout=300)
        self.assertEqual(res.returncode, 0, res.stderr)
        out = xorriso("/dev/sr0", "-find", "/dir/big.bin", "-exec", "report_lba", env=env)
        m = re.search(r"File data lba:\s*\d+\s*,\s*(\d+)\s*,\s*(\d+)", out)
        self.assertTrue(m, out)
        first, blocks = int(m.group(1)), int(m.group(2))
        (state / "trace").unlink()
        res = self.run_cli("check", "-r", "/dev/sr0", env=env, timeout=300)
        self.assertEqual((res.returncode, res.stdout), (0, "All checksums match: 2 files and the session\n"),
                         res.stderr)
        reads = 0  # blocks of the file's data read, counted as often as read
        for line in (state / "trace").read_text(errors="replace").splitlines():
            cdb = [int(b, 16) for b in line.split(" thread=")[0].split()]
            if cdb[0] == 0x28:  # READ(10)
                lba, count = int.from_bytes(bytes(cdb[2:6]), "big"), int.from_bytes(bytes(cdb[7:9]), "big")
            elif cdb[0] == 0xA8:  # READ(12)
                lba, count = int.from_bytes(bytes(cdb[2:6]), "big"), int.from_bytes(bytes(cdb[6:10]), "big")
            else:
                continue
            reads += max(0, min(lba + count, first + blocks) - max(lba, first))
        # Once, but for the 32 blocks (64 KiB) of one read of libisoburn's, which reads the
        # tree in such pieces: the last may reach into the data after it.
        self.assertGreaterEqual(reads, blocks)
        self.assertLessEqual(reads, blocks + 32, "the file's %d blocks were read %d times in all" % (blocks, reads))


class TestOutput(CliCase):
    # Guards against a result lost with exit 0: each command with its result's stream
    # on a full device fails with 3 and says so on the other stream.
    def test_full_device(self):
        src = self.folder("src", {"a.txt": "alpha", "b.txt": "beta"})
        self.assertEqual(self.run_cli("burn", src, "-q").returncode, 0)
        fewer = self.folder("fewer", {"a.txt": "alpha"})
        other = self.dir / "other.iso"
        cases = [
            ("stdout", ["recorders"], {}),
            ("stdout", ["check"], {}),
            ("stdout", ["verify", src], {}),
            ("stdout", ["burn", src], {"PELLWYN_IMAGE_RECORDERS": str(other)}),
            ("stdout", ["erase"], {"PELLWYN_IMAGE_RECORDERS": str(other)}),
            ("stdout", ["--help"], {}),
            ("stdout", ["burn", "--help"], {}),
            ("stdout", ["--version"], {}),
            ("stdout", ["scan"], {}),
            ("stdout", ["save-image", self.dir / "saved.iso"], {}),
            ("stdout", ["copy", "--to", "2"], {"PELLWYN_IMAGE_RECORDERS": "%s:%s" % (self.image, other)}),
            # Where the result is an error, it goes to stderr.
            ("stderr", ["verify", fewer], {}),
            ("stderr", ["recorders"], {"PELLWYN_IMAGE_RECORDERS": ""}),
            ("stderr", ["save-image", src / "a.txt"], {}),
        ]
        for stream, args, extra in cases:
            with self.subTest(stream=stream, args=[str(a) for a in args]):
                with open("/dev/full", "w") as full:
                    redirect = {stream: full, "stdout" if stream == "stderr" else "stderr": subprocess.PIPE}
                    res = subprocess.run([CLI, *map(str, args)], text=True, env=dict(self.env, **extra), timeout=120,
                                         **redirect)
                self.assertEqual(res.returncode, 3, (res.stdout, res.stderr))
                if stream == "stdout":
                    self.assertIn("pellwyn-cli: the result could not be written: No space left on device", res.stderr)
                if other.exists() and "copy" in args:
                    other.unlink()
        # Started without stdout: no file the program opens takes its place, and the result
        # counts as lost.
        for args in (["scan"], ["burn", fewer], ["--version"]):
            with self.subTest(stream="closed stdout", args=[str(a) for a in args]):
                res = subprocess.run([CLI, *map(str, args)], text=True, env=dict(self.env, PELLWYN_IMAGE_RECORDERS=str(
                    other)) if args[0] == "burn" else self.env, timeout=120, stderr=subprocess.PIPE,
                    preexec_fn=lambda: os.close(1))
                self.assertEqual(res.returncode, 3, res.stderr)
                self.assertIn("pellwyn-cli: the result could not be written: Bad file descriptor", res.stderr)
                if args[0] == "burn":
                    self.assertNotIn(b"Burn complete", other.read_bytes())


    # Guards against warnings that name another program: each starts as the errors do.
    def test_warning_prefix(self):
        src = self.folder("src", {"a.txt": "alpha"})
        cases = [
            ("write speed", ["burn", src, "-q"], {"PELLWYN_WRITE_SPEED": "quick"}, "PELLWYN_WRITE_SPEED=\"quick\""),
            ("image recorder", ["recorders"], {"PELLWYN_IMAGE_RECORDERS": "%s:%s" % (self.image, src)},
             "Image recorder \"%s\" left out: it is a folder" % src),
        ]
        for name, args, extra, warning in cases:
            with self.subTest(case=name):
                res = self.run_cli(*args, env=dict(self.env, **extra))
                self.assertEqual(res.returncode, 0, res.stderr)
                self.assertIn("pellwyn-cli: " + warning, res.stderr)
                self.assertNotRegex(res.stderr, r"(?m)^pellwyn: ")


class TestLogPlace(CliCase):
    # Guards against differences lost when the log's shared place cannot be written:
    # the result stands (exit 1, "Verify ERROR", the list), the log goes to the user's
    # own folder and stderr says where, and another user's file is never written.
    def test_log_place(self):
        src = self.folder("src", {"a.txt": "alpha", "sub/b.txt": "beta"})
        self.assertEqual(self.run_cli("burn", src, "-q").returncode, 0)
        (src / "sub/b.txt").write_text("BETA")
        shared = self.tmp / "error_verify_pellwyn.log"
        runtime = self.dir / "run"
        home = self.dir / "home"
        cases = [
            ("taken by another user", {"XDG_RUNTIME_DIR": str(runtime)}, runtime),
            ("temp folder missing", {"TMPDIR": str(self.dir / "missing"), "XDG_RUNTIME_DIR": str(runtime)}, runtime),
            ("no runtime folder", {"TMPDIR": str(self.dir / "missing"), "HOME": str(home)}, home / ".cache/pellwyn"),
            ("nowhere", {"TMPDIR": str(self.dir / "missing"), "HOME": str(self.dir / "src/a.txt")}, None),
        ]
        for name, extra, folder in cases:
            with self.subTest(case=name):
                if name == "taken by another user":
                    if os.geteuid() != 0:
                        self.skipTest("giving a file to another user needs root")
                    shared.write_text("theirs")
                    os.chown(shared, 65534, 65534)
                env = dict(self.env, **extra)
                if "XDG_RUNTIME_DIR" not in extra:
                    env.pop("XDG_RUNTIME_DIR", None)
                for f in (runtime, home):
                    shutil.rmtree(f, ignore_errors=True)
                runtime.mkdir()
                home.mkdir()
                res = self.run_cli("verify", src, env=env)
                self.assertEqual(res.returncode, 1, res.stderr)
                self.assertEqual(res.stdout.splitlines(), ["Verify ERROR", str(src / "sub/b.txt")])
                if folder is None:
                    self.assertIn("pellwyn-cli: no list of the differing files could be written", res.stderr)
                    continue
                log = folder / "error_verify_pellwyn.log"
                self.assertEqual(log.read_bytes(), str(src / "sub/b.txt").encode() + b"\n")
                self.assertIn("pellwyn-cli: the differing files are listed in %s" % log, res.stderr)
                if name == "taken by another user":
                    self.assertEqual(shared.read_text(), "theirs")
                    self.assertEqual(shared.stat().st_uid, 65534)
                    shared.unlink()


class TestCompletion(CliCase):
    # The installed completion offers what the program takes: commands, each command's
    # own options, the recorders as the program lists them, folders for a folder.
    def test_completion(self):
        script = Path(__file__).resolve().parents[2] / "data" / "pellwyn-cli.bash"
        self.folder("src", {"a.txt": "a"})
        (self.dir / "second").mkdir()
        (self.dir / "sfile").write_text("not a folder")
        cases = [
            (["bu"], ["burn", "burn-image"]),
            (["burn", "src", "--re"], ["--recorder"]),
            (["erase", ""], ["--quiet", "--help", "--recorder", "--full"]),
            (["check", "--"], ["--quiet", "--help", "--recorder"]),
            (["burn", "-r", ""], ["1", str(self.image)]),
            (["verify", "s"], ["src", "second"]),
        ]
        bindir = str(Path(CLI).resolve().parent)
        for words, offered in cases:
            with self.subTest(words=words):
                line = "source %s; COMP_WORDS=(pellwyn-cli %s); COMP_CWORD=%d; _pellwyn_cli; " \
                       "printf '%%s\\n' \"${COMPREPLY[@]}\"" % (
                           script, " ".join("'%s'" % w for w in words), len(words))
                res = subprocess.run(["bash", "-c", line], capture_output=True, text=True, cwd=self.dir,
                                     env=dict(self.env, PATH=bindir + ":" + os.environ["PATH"]))
                self.assertEqual(res.stderr, "")
                self.assertEqual(sorted(res.stdout.split()), sorted(offered))


class TestVirtualRecorder(CliCase):
    # A real drive's path: a DVD-R in the virtual recorder at /dev/sr0, the tray cycled
    # before the verification, read back by xorriso under the same preload, closed by
    # --finalize.
    def test_burn_verify_on_drive(self):
        state = self.dir / "drive"
        state.mkdir()
        env = dict(self.env, LD_PRELOAD=VDRIVE, VDRIVE_STATE=str(state / "state"), VDRIVE_PROFILE="dvd-r",
                   VDRIVE_TRACE=str(state / "trace"), PELLWYN_IMAGE_RECORDERS="")
        res = self.run_cli("recorders", env=env)
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertRegex(res.stdout, r"^1\t[^\t]+\t/dev/sr0\tblank\t4\.3\d GB\n$")
        src = self.folder("src", {"a.txt": "alpha", "dir/b.bin": os.urandom(2 * 1024 * 1024)})
        res = self.run_cli("burn", src, "--verify", "--finalize", "-r", "/dev/sr0", env=env, timeout=300)
        self.assertEqual((res.returncode, res.stdout), (0, "All files seems be ok\n"), res.stderr)
        # Finalized, the DVD-R takes no further session, and the list says what it holds.
        res = self.run_cli("recorders", env=env)
        self.assertRegex(res.stdout, r"^1\t[^\t]+\t/dev/sr0\tclosed\t0B\tholds 1 session of \d+ blocks \([\d.]+ MB\), "
                         r'volume "src"\n$')
        res = self.run_cli("burn", src, "-q", env=env)
        self.assertEqual(res.returncode, 3)
        self.assertIn("pellwyn-cli: The medium in /dev/sr0 (DVD-R sequential recording) is closed: a write-once disc "
                      "takes nothing more once it is closed.", res.stderr)
        equal, out = compares_equal("/dev/sr0", src, env=env)
        self.assertTrue(equal, out)
        # START STOP UNIT: the tray opened (LoEj, no Start), then closed (LoEj, Start).
        trace = (state / "trace").read_text(errors="replace")
        eject = trace.find("1b 00 00 00 02 00")
        self.assertGreaterEqual(eject, 0, "the tray was not opened")
        self.assertGreater(trace.find("1b 00 00 00 03 00", eject), eject, "the tray was not closed again")


    # Guards against a busy drive shifting the numbers: while another program writes
    # to the drive, it stays recorder 1, marked, and every job named on it (or on the
    # first recorder by default) is refused, never done on the image recorder after it.
    def test_busy_drive_keeps_its_number(self):
        state = self.dir / "drive"
        state.mkdir()
        env = dict(self.env, LD_PRELOAD=VDRIVE, VDRIVE_STATE=str(state / "state"), VDRIVE_PROFILE="dvd-r",
                   VDRIVE_TRACE=str(state / "trace"))
        src = self.folder("src", {"a.txt": "alpha"})
        self.assertEqual(self.run_cli("burn", src, "-q", "-r", str(self.image), env=env).returncode, 0)
        image_before = self.image.read_bytes()
        big = self.folder("big", {"large.bin": 64 * 1024 * 1024})
        other = subprocess.Popen(["xorriso", "-dev", "/dev/sr0", "-map", str(big), "/", "-commit"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 env=dict(env, VDRIVE_FAULTS="write_delay_ms=100"))
        try:
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                trace = (state / "trace").read_text(errors="replace") if (state / "trace").exists() else ""
                if re.search(r"^2a ", trace, re.M):
                    break
                time.sleep(0.1)
            else:
                self.fail("the other program never began to write")
            res = self.run_cli("recorders", env=env)
            self.assertEqual(res.returncode, 0, res.stderr)
            self.assertEqual(res.stdout.splitlines()[0], "1\tVirtual Recorder\t/dev/sr0\tin use\t0B")
            self.assertTrue(res.stdout.splitlines()[1].startswith("2\tImage file %s\t" % self.image), res.stdout)
            for args in (["erase", "--recorder", "1"], ["erase"], ["check", "-r", "1"], ["burn", src, "-r", "1"],
                         ["verify", src, "-r", "Virtual Recorder"], ["erase", "-r", "/dev/sr0"]):
                with self.subTest(args=[str(a) for a in args]):
                    res = self.run_cli(*args, env=env)
                    self.assertEqual(res.returncode, 3, res.stdout + res.stderr)
                    self.assertIn("pellwyn-cli: The recorder /dev/sr0 is in use by another program.", res.stderr)
                    self.assertEqual(self.image.read_bytes(), image_before)
            self.assertIsNone(other.poll(), "the other program ended before the refusals were seen")
        finally:
            other.kill()
            other.wait()


class TestPaddedMedia(CliCase):
    # Media that a drive or libburn pads to a whole unit of writing (a DVD's 32 KiB ECC
    # block, Blu-ray's 64 KiB) end each session at the unit's end with an Anchor in its
    # last block, where UDF readers look for one. Two sessions of sizes that are no
    # whole unit; the drive's own track list tells where each ends.
    def test_anchor_in_last_recorded_block(self):
        for medium, unit in [("dvd-r", 16), ("dvd+r", 16), ("dvd-rw", 16), ("bd-r", 32)]:
            with self.subTest(medium=medium):
                state = self.dir / ("drive-" + medium)
                state.mkdir()
                env = dict(self.env, LD_PRELOAD=VDRIVE, VDRIVE_STATE=str(state / "state"), VDRIVE_PROFILE=medium,
                           PELLWYN_IMAGE_RECORDERS="")
                for n, size in enumerate([300001, 123457]):
                    src = self.folder("%s-%d" % (medium, n), {"f%d.bin" % n: os.urandom(size)})
                    res = self.run_cli("burn", src, "-q", env=env, timeout=300)
                    self.assertEqual(res.returncode, 0, res.stderr)
                    tracks = re.findall(r"^track=(\d+) (\d+) ", (state / "state").read_text(), re.M)
                    self.assertEqual(len(tracks), n + 1, tracks)
                    start, blocks = map(int, tracks[-1])
                    with open(state / "state.img", "rb") as f:
                        f.seek((start + blocks - 1) * 2048)
                        block = f.read(2048)
                    self.assertTrue(udf_tag(block) and block[0] == 2,
                                    "no Anchor in block %d, the last of %s" % (start + blocks - 1, tracks))
                    self.assertEqual(blocks % unit, 0, tracks)
                listed = xorriso("/dev/sr0", "-find", "/", "-type", "f", env=env)
                self.assertIn("'/f0.bin'", listed)
                self.assertIn("'/f1.bin'", listed)


# Descriptors a reader starts from: ISO 9660 and UDF volume recognition, and a UDF
# descriptor tag (an Anchor, a volume or file set descriptor) whose checksum holds.
RECOGNITION = (b"CD001", b"BEA01", b"NSR02", b"NSR03", b"TEA01", b"BOOT2", b"CDW02")


def udf_tag(block):
    ident = block[0] | block[1] << 8
    if not (1 <= ident <= 9 or 256 <= ident <= 266):
        return False
    return sum(block[0:4]) + sum(block[5:16]) & 0xff == block[4] and block[2] in (2, 3)


def descriptors(image):
    """Blocks of an image that hold a descriptor a reader could start from."""
    found = []
    if not os.path.exists(image):
        return found
    with open(image, "rb") as f:
        n = 0
        while True:
            block = f.read(2048)
            if not block:
                break
            if len(block) >= 16 and (block[1:6] in RECOGNITION or udf_tag(block)):
                found.append(n)
            n += 1
    return found


def readers_finding_something(image, env=None):
    """What independent readers still find in an image: an empty list when none finds a
    volume or a file."""
    found = []
    if os.path.exists(image) and os.path.getsize(image) > 0:
        res = subprocess.run(["7z", "l", "-slt", str(image)], capture_output=True, text=True, timeout=120)
        if res.returncode == 0 and "Path = " in res.stdout.replace("Path = %s" % image, ""):
            found.append("7z: " + res.stdout[-600:])
        if UDFREAD:
            res = subprocess.run([UDFREAD, str(image)], capture_output=True, text=True, timeout=120)
            if res.returncode == 0 or re.search(r"^[FD] ", res.stdout, re.M):
                found.append("libudfread: " + res.stdout[-600:])
        res = subprocess.run(["udfinfo", str(image)], capture_output=True, text=True, timeout=120)
        if res.returncode == 0:
            found.append("udfinfo: " + res.stdout[-600:])
        res = subprocess.run(["isoinfo", "-d", "-i", str(image)], capture_output=True, text=True, timeout=120)
        if "Volume id:" in res.stdout:
            found.append("isoinfo: " + res.stdout[-600:])
        probe = "import pycdlib,sys\np=pycdlib.PyCdlib()\ntry:\n p.open(sys.argv[1])\nexcept Exception as e:\n " \
                "print('refused', e); sys.exit(0)\nprint('opened', p.has_udf())"
        res = subprocess.run(["/usr/bin/python3", "-c", probe, str(image)], capture_output=True, text=True, timeout=120)
        if not res.stdout.startswith("refused"):
            found.append("pycdlib: " + res.stdout + res.stderr)
        blocks = descriptors(image)
        if blocks:
            found.append("descriptors in blocks %s" % blocks[:20])
    return found


class TestErase(CliCase):
    # An erased medium looks blank to every reader, not only to libisoburn: no ISO 9660
    # or UDF descriptor, no Anchor at 256 or at any session's end; a full erase leaves
    # no recorded data at all. PELLWYN_ERASE_MEDIA picks the media (ctest runs them side
    # by side); "image" is an image recorder, the others the virtual recorder's discs.
    MEDIA = ["image", "dvd+rw", "bd-re", "dvd-rw-ro", "cd-rw", "dvd-rw"]

    def medium(self, name):
        if name == "image":
            return self.env, str(self.image), "stdio:%s" % self.image
        state = self.dir / "drive"
        state.mkdir(exist_ok=True)
        (state / "state").unlink(missing_ok=True)  # a fresh disc of this kind
        (state / "control").write_text("blank_fast_s=0.2,blank_full_s=0.5,format_s=0.2")
        env = dict(self.env, LD_PRELOAD=VDRIVE, VDRIVE_STATE=str(state / "state"), VDRIVE_PROFILE=name,
                   VDRIVE_CONTROL=str(state / "control"), PELLWYN_IMAGE_RECORDERS="")
        return env, str(state / "state.img"), "/dev/sr0"

    def test_erase_leaves_nothing(self):
        media = [m for m in os.environ.get("PELLWYN_ERASE_MEDIA", ",".join(self.MEDIA)).split(",") if m]
        # A selection that picks nothing, or a medium this test does not know, runs no case.
        if not media or any(m not in self.MEDIA for m in media):
            self.fail("PELLWYN_ERASE_MEDIA=%r selects no medium of %s" % (os.environ.get("PELLWYN_ERASE_MEDIA"),
                                                                           ", ".join(self.MEDIA)))
        if any(m != "image" for m in media) and not VDRIVE:
            self.skipTest("no virtual recorder given (--vdrive)")
        first = self.folder("first", {"a.txt": "alpha", "dir/b.bin": os.urandom(600000)})
        second = self.folder("second", {"c.txt": "gamma", "dir/d.bin": os.urandom(300000)})
        for name in media:
            env, image, indev = self.medium(name)
            # A quick blank leaves a sequential DVD-RW for one closed session: full first.
            for full, count in [(True, 2), (True, 1), (False, 2), (False, 1)]:
                with self.subTest(medium=name, full=full, sessions=count):
                    for folder in [first, second][:count]:
                        res = self.run_cli("burn", folder, "-q", env=env, timeout=300)
                        self.assertEqual(res.returncode, 0, res.stderr)
                    self.assertEqual(sessions(indev, env=env), count)
                    if name in ("image", "dvd+rw", "bd-re", "dvd-rw-ro"):
                        # The readers below can fail: before the erase they find the burn.
                        self.assertTrue(readers_finding_something(image), "no reader found the burn")
                    res = self.run_cli("erase", *(["--full"] if full else []), env=env, timeout=300)
                    self.assertEqual(res.returncode, 0, res.stderr)
                    self.assertIn("Free space on this medium: ", res.stdout)
                    listed = self.run_cli("recorders", env=env).stdout.split("\t")
                    self.assertEqual(listed[3], "blank", listed)
                    self.assertIn("is blank", xorriso(indev, "-toc", env=env))
                    self.assertEqual(readers_finding_something(image), [])
                    if full:
                        # Nothing recorded is left: no byte of either session's files.
                        data = Path(image).read_bytes() if os.path.exists(image) else b""
                        self.assertEqual(data.strip(b"\0"), b"", "%d bytes left" % len(data.strip(b"\0")))
            if name in ("image", "dvd+rw", "bd-re", "dvd-rw-ro"):
                self.erase_udf_only(name)
            # The erased medium takes a burn again, read back whole.
            res = self.run_cli("burn", second, "-q", env=env, timeout=300)
            self.assertEqual(res.returncode, 0, res.stderr)
            equal, out = compares_equal(indev, second, env=env)
            self.assertTrue(equal, out)


    # A UDF-only volume (mkudffs, as Blu-ray video images are made) keeps Anchors at 256,
    # N - 256 and N and a reserve descriptor sequence near its end: a quick erase leaves
    # no Anchor and no descriptor of either sequence, a full one no recorded byte.
    def erase_udf_only(self, name):
        udf = self.dir / "udf.img"
        udf.unlink(missing_ok=True)
        with open(udf, "wb") as f:
            f.truncate(16 * 1024 * 1024)
        made = subprocess.run(["mkudffs", "-b", "2048", "--media-type=dvdrw", "--label=BDMV", str(udf)],
                              capture_output=True, text=True)
        self.assertEqual(made.returncode, 0, made.stderr)
        for full in (False, True):
            with self.subTest(medium=name, udf_only=True, full=full):
                env, image, indev = self.medium(name)
                res = self.run_cli("burn-image", udf, "-q", "--overwrite", env=env, timeout=300)
                self.assertEqual(res.returncode, 0, res.stderr)
                self.assertTrue(readers_finding_something(image), "no reader found the UDF volume")
                listed = self.run_cli("recorders", env=env).stdout
                self.assertIn('\tholds a UDF volume "BDMV"\n', listed)
                res = self.run_cli("erase", *(["--full"] if full else []), env=env, timeout=300)
                self.assertEqual(res.returncode, 0, res.stderr)
                self.assertEqual(self.run_cli("recorders", env=env).stdout.split("\t")[3], "blank")
                self.assertEqual(readers_finding_something(image), [])
                data = Path(image).read_bytes() if os.path.exists(image) else b""
                left = [n for n in range(len(data) // 2048)
                        if udf_tag(data[n * 2048:n * 2048 + 16]) and data[n * 2048] <= 8 and data[n * 2048 + 1] == 0]
                self.assertEqual(left, [], "Anchors or volume descriptors left")
                if full:
                    self.assertEqual(data.strip(b"\0"), b"", "%d bytes left" % len(data.strip(b"\0")))


class TestKilledErase(CliCase):
    # An erase killed while it wipes a DVD+RW (holding a UDF-only volume, or sessions of
    # ours) leaves a medium that Pellwyn still calls written, or one where no reader
    # finds anything: never "blank" while readers still find the files.
    def test_killed_while_wiping(self):
        if not VDRIVE:
            self.skipTest("no virtual recorder given (--vdrive)")
        udf = self.dir / "udf.img"
        with open(udf, "wb") as f:
            f.truncate(16 * 1024 * 1024)
        made = subprocess.run(["mkudffs", "-b", "2048", "--media-type=dvdrw", "--label=BDMV", str(udf)],
                              capture_output=True, text=True)
        self.assertEqual(made.returncode, 0, made.stderr)
        src = self.folder("src", {"a.txt": "alpha", "b.bin": os.urandom(3 * 1024 * 1024)})
        state = self.dir / "drive"
        state.mkdir()
        env = dict(self.env, LD_PRELOAD=VDRIVE, VDRIVE_STATE=str(state / "state"), VDRIVE_PROFILE="dvd+rw",
                   VDRIVE_TRACE=str(state / "trace"), PELLWYN_IMAGE_RECORDERS="")
        for content, full, writes in [("udf", True, 2), ("udf", False, 1), ("sessions", True, 2),
                                      ("sessions", False, 1)]:
            with self.subTest(content=content, full=full, writes=writes):
                (state / "state").unlink(missing_ok=True)
                res = (self.run_cli("burn-image", udf, "-q", "--overwrite", env=env) if content == "udf"
                       else self.run_cli("burn", src, "-q", env=env))
                self.assertEqual(res.returncode, 0, res.stderr)
                (state / "trace").unlink(missing_ok=True)
                p = subprocess.Popen([CLI, "erase", "-q"] + (["--full"] if full else []),
                                     env=dict(env, VDRIVE_FAULTS="write_delay_ms=400"),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                try:
                    deadline = time.monotonic() + 60
                    while time.monotonic() < deadline:
                        trace = (state / "trace").read_text(errors="replace") if (state / "trace").exists() else ""
                        if len(re.findall(r"^2a ", trace, re.M)) >= writes:
                            break
                        time.sleep(0.05)
                    else:
                        self.fail("the erase never wrote")
                finally:
                    p.kill()
                    p.wait()
                listed = self.run_cli("recorders", env=env).stdout.split("\t")
                found = readers_finding_something(str(state / "state.img"))
                self.assertTrue(listed[3] != "blank" or found == [], "called blank while %s" % found)
                self.assertNotEqual(listed[3], "blank", "the first blocks went before the rest")


class TestMediumTexts(CliCase):
    # What the command line says of a medium it cannot use is what is true of it, in the
    # window's words: "Erase the medium before burn." only where an erase would help.
    def drive(self, profile):
        state = self.dir / ("drive-" + profile)
        state.mkdir()
        return dict(self.env, LD_PRELOAD=VDRIVE, VDRIVE_STATE=str(state / "state"), VDRIVE_PROFILE=profile,
                    PELLWYN_IMAGE_RECORDERS="")

    def test_texts(self):
        if not VDRIVE:
            self.skipTest("no virtual recorder given (--vdrive)")
        src = self.folder("src", {"a.txt": "alpha"})
        closed = "The medium in /dev/sr0 (DVD-R sequential recording) is closed: a write-once disc takes nothing " \
                 "more once it is closed."
        blank = "The medium in /dev/sr0 is blank: there is nothing on it to read."
        tray = "The tray of /dev/sr0 is open: put the disc in and close it."
        # (medium, burn --finalize first, command, the line on stderr)
        cases = [
            ("dvd-r", True, ["burn", src], closed),
            ("dvd-r", True, ["erase"], "The medium in /dev/sr0 (DVD-R sequential recording) cannot be erased: "
                                       "it is write-once."),
            ("cd-rw", True, ["burn", src], "Erase the medium before burn."),
            ("dvd-r", False, ["verify", src], blank),
            ("dvd-r", False, ["check"], blank),
            ("none", False, ["burn", src], "Non medium in drive: /dev/sr0."),
            ("open", False, ["burn", src], tray),
        ]
        drives = {}
        for profile, finalize, args, text in cases:
            with self.subTest(medium=profile, finalized=finalize, command=args[0]):
                key = (profile, finalize)
                if key not in drives:
                    drives[key] = self.drive(profile + ("-closed" if finalize else ""))
                    drives[key]["VDRIVE_PROFILE"] = profile
                    if finalize:
                        res = self.run_cli("burn", src, "--finalize", "-q", env=drives[key], timeout=300)
                        self.assertEqual(res.returncode, 0, res.stderr)
                res = self.run_cli(*args, env=drives[key], timeout=300)
                self.assertEqual(res.returncode, 3, res.stderr)
                self.assertIn("pellwyn-cli: " + text + "\n", res.stderr)
                self.assertNotIn("Erase the medium", res.stderr.replace(text, "") if "Erase" not in text else "")

    # A medium taken out during the write: what the failure says of it is that it is
    # gone, not what it holds, which no one can read now.
    def test_taken_out(self):
        if not VDRIVE:
            self.skipTest("no virtual recorder given (--vdrive)")
        src = self.folder("big", {"big.bin": os.urandom(3 * 1024 * 1024)})
        image = self.dir / "made.iso"
        res = subprocess.run(["xorriso", "-as", "mkisofs", "-quiet", "-o", str(image), str(src)], capture_output=True,
                             text=True, timeout=120)
        self.assertEqual(res.returncode, 0, res.stderr)
        for profile in ("dvd-r", "cd-r"):
            for args in (["burn", src], ["burn-image", image]):
                with self.subTest(medium=profile, command=args[0]):
                    env = self.drive("%s-%s" % (profile, args[0]))
                    env.update(VDRIVE_PROFILE=profile, VDRIVE_FAULTS="remove_after_blocks=600")
                    res = self.run_cli(*args, "-q", env=env, timeout=300)
                    self.assertEqual(res.returncode, 3, res.stderr)
                    self.assertIn("The medium is no longer in /dev/sr0: what the write left on it cannot be read.\n",
                                  res.stderr)
                    self.assertNotIn("holds", res.stderr)

    # An image file this user may not write: the burn says so and writes nothing. Root
    # writes any file, so as root the program runs as nobody.
    def test_permission(self):
        src = self.folder("src", {"a.txt": "alpha"})
        self.assertEqual(self.run_cli("burn", src, "-q").returncode, 0)
        before = self.image.read_bytes()
        user = None
        if os.geteuid() == 0:
            user = 65534
            for p in [self.dir, *self.dir.rglob("*")]:
                p.chmod(0o755 if p.is_dir() else 0o644)
        else:
            self.image.chmod(0o444)
        res = subprocess.run([CLI, "burn", str(src), "-q"], capture_output=True, text=True, env=self.env, timeout=120,
                             user=user)
        self.assertEqual(res.returncode, 3, res.stderr)
        self.assertIn("Permission denied", res.stderr)
        self.assertNotIn("Erase the medium", res.stderr)
        self.assertEqual(self.image.read_bytes(), before)


class TestRecorderPlaces(CliCase):
    # Guards against a recorder dropping out of the list for what its file holds: the
    # recorders after it moved up a number, and "erase --recorder 1" erased recorder 2's
    # session. Each keeps its number and says what it holds; check and verify say there
    # is no session to read; a UDF-only image is erased and written again, a file that
    # holds no disc image is refused by every job that writes, and recorder 2 is never
    # touched.
    def test_what_it_holds_keeps_its_place(self):
        first, second = self.dir / "a.iso", self.dir / "b.iso"
        env = dict(self.env, PELLWYN_IMAGE_RECORDERS="%s@dvd:%s@dvd" % (first, second))
        src = self.folder("src", {"a.txt": "alpha", "dir/b.bin": os.urandom(100000)})
        udf = self.dir / "udf.img"
        with open(udf, "wb") as f:
            f.truncate(16 * 1024 * 1024)
        res = subprocess.run(["mkudffs", "--media-type=hd", "--blocksize=2048", "--label=BDMV", str(udf)],
                             capture_output=True, text=True, timeout=60)
        if res.returncode != 0:
            self.skipTest("mkudffs cannot make a UDF image here: " + res.stderr)
        rows = [
            # name, how recorder 1 comes to hold it, what the list shows, whether it is ours to erase
            ("udf only", lambda: self.run_cli("burn-image", udf, "-r", "1", "-q", env=env), 'holds a UDF volume "BDMV"',
             True),
            ("letter", lambda: first.write_text("a letter, not a disc\n" * 200),
             "holds data that is no ISO 9660 image", False),
            ("random bytes", lambda: first.write_bytes(os.urandom(300 * 2048)),
             "holds data that is no ISO 9660 image", False),
        ]
        for name, make, shown, erasable in rows:
            with self.subTest(holds=name):
                for f in (first, second):
                    f.unlink(missing_ok=True)
                self.assertEqual(self.run_cli("burn", src, "-q", "-r", "2", env=env).returncode, 0)
                kept = second.read_bytes()
                made = make()
                if isinstance(made, subprocess.CompletedProcess):
                    self.assertEqual(made.returncode, 0, made.stderr)
                res = self.run_cli("recorders", env=env)
                self.assertEqual((res.returncode, res.stderr), (0, ""))
                self.assertEqual(res.stdout.splitlines(), [
                    "1\tImage file %s\t%s\tclosed\t0B\t%s" % (first, first, shown),
                    "2\tImage file %s\t%s\tappendable\t4.38 GB" % (second, second)])
                before = first.read_bytes()
                # What reads it says why it reads nothing, rather than comparing an empty tree.
                for args in (["check", "-r", "1"], ["verify", src, "-r", "1"]):
                    res = self.run_cli(*args, env=env)
                    self.assertEqual(res.returncode, 3, res.stdout + res.stderr)
                    self.assertIn("pellwyn-cli: The image file %s %s: there is no session on it to read." % (first, shown),
                                  res.stderr)
                res = self.run_cli("erase", "--recorder", "1", env=env)
                if erasable:
                    self.assertEqual(res.returncode, 0, res.stderr)
                    self.assertEqual(readers_finding_something(str(first)), [])
                    self.assertEqual(self.run_cli("recorders", env=env).stdout.split("\t")[3], "blank")
                    res = self.run_cli("burn", src, "-q", "-r", "1", env=env)
                    self.assertEqual(res.returncode, 0, res.stderr)
                    equal, out = compares_equal("stdio:%s" % first, src)
                    self.assertTrue(equal, out)
                else:
                    refusal = "pellwyn-cli: %s holds no disc image: it is left as it is." % first
                    self.assertEqual(res.returncode, 3, res.stderr)
                    self.assertIn(refusal, res.stderr)
                    for args in (["burn", src, "-r", "1"], ["burn-image", udf, "-r", "1", "--overwrite"]):
                        res = self.run_cli(*args, env=env)
                        self.assertEqual(res.returncode, 3, res.stderr)
                        self.assertIn(refusal, res.stderr)
                    self.assertEqual(first.read_bytes(), before)
                self.assertEqual(second.read_bytes(), kept, "recorder 2 was written")

    # Guards against a product id that two drives of one model share choosing the first
    # silently: a usage error names both, and neither drive is written.
    def test_one_model_twice(self):
        if not VDRIVE:
            self.skipTest("no virtual recorder given (--vdrive)")
        state = self.dir / "drives"
        state.mkdir()
        env = dict(self.env, LD_PRELOAD=VDRIVE, VDRIVE_DRIVES="2", VDRIVE_PROFILE="dvd+rw",
                   VDRIVE_STATE=str(state / "state"), VDRIVE_TRACE=str(state / "trace"), PELLWYN_IMAGE_RECORDERS="")
        src = self.folder("src", {"a.txt": "alpha"})
        res = self.run_cli("recorders", env=env)
        self.assertEqual([l.split("\t")[1:3] for l in res.stdout.splitlines()],
                         [["Virtual Recorder", "/dev/sr0"], ["Virtual Recorder", "/dev/sr1"]], res.stdout + res.stderr)
        for args in (["erase", "--recorder", "Virtual Recorder"], ["burn", src, "-r", "Virtual Recorder"],
                     ["burn", src, "-r", "2", "-r", "Virtual Recorder"], ["check", "-r", "Virtual Recorder"]):
            with self.subTest(args=[str(a) for a in args]):
                res = self.run_cli(*args, env=env)
                self.assertEqual(res.returncode, 2, res.stderr)
                self.assertIn("pellwyn-cli: 'Virtual Recorder' fits the recorders 1 (/dev/sr0) and 2 (/dev/sr1): "
                              "name one by its number or address", res.stderr.splitlines()[0])
        written = re.findall(r"(?m)^(?:2a|aa|a1) .*$", (state / "trace").read_text(errors="replace"))
        self.assertEqual(written, [], "a drive was written")


def stderr_until(p, text, seconds=None):
    """What the running process p printed on stderr until a line held text (or it ended,
    or seconds passed)."""
    seen = ""
    deadline = None if seconds is None else time.monotonic() + seconds
    while text not in seen and (deadline is None or time.monotonic() < deadline):
        line = p.stderr.readline()
        if not line:
            break
        seen += line
    return seen


def exit_as_entry(rest):
    """Runs the cases rest selects and ends as their ctest entry: a failure, a selection
    that ran no case, or a case skipped for want of a tool or a privilege (ctest's
    SKIP_RETURN_CODE: no pass) each end otherwise than 0."""
    result = unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun == 0:
        sys.exit("no case ran: %s selects none" % " ".join(rest))
    if result.skipped:
        print("%d case(s) could not run here (skipped above): the entry is skipped, not passed" % len(result.skipped),
              file=sys.stderr)
        sys.exit(77)

if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--vdrive")
    parser.add_argument("--udfread")
    args, rest = parser.parse_known_args()
    CLI = args.cli
    VDRIVE = args.vdrive
    UDFREAD = args.udfread
    exit_as_entry(rest)
