#!/usr/bin/python3
"""burn and burn-image to several recorders at once (--recorder given again), run as
processes: on image recorders, and with --vdrive on several drives of the virtual recorder
(VDRIVE_DRIVES). Every copy is read back by xorriso, an independent reader.

Usage: test_copies.py --cli PATH [--vdrive LIBRARY] [unittest arguments: class names]
"""

import argparse
import fcntl
import os
import re
import signal
import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import test_cli  # noqa: E402
from test_cli import CliCase, compares_equal, xorriso  # noqa: E402

OK = "All files seems be ok"
AS_IT_WAS = "interrupted before the session was complete: the medium is as it was"


class CopiesCase(CliCase):
    def images(self, *capacities):
        """Image recorders of these capacities, listed in PELLWYN_IMAGE_RECORDERS."""
        paths = [self.dir / ("copy%d.iso" % i) for i in range(len(capacities))]
        self.env["PELLWYN_IMAGE_RECORDERS"] = ":".join("%s@%s" % (p, c) for p, c in zip(paths, capacities))
        return paths

    @staticmethod
    def recorders(addresses):
        return [a for address in addresses for a in ("--recorder", str(address))]

    def assert_copies_equal(self, indevs, folder, env=None):
        for indev in indevs:
            equal, out = compares_equal(indev, folder, env=env)
            self.assertTrue(equal, "%s: %s" % (indev, out))

    def src(self):
        return self.folder("src", {"a.txt": "alpha", "dir/b.bin": os.urandom(600000), ".hidden/c": "dot"})


class TestCopiesUsage(CopiesCase):
    # Two names of one recorder are bad usage: exit 2 before anything is touched. Other
    # commands still take one recorder.
    def test_same_recorder_twice(self):
        src = self.src()
        first, second = self.images("dvd", "dvd")
        cases = [
            (["burn", src, "-r", "1", "-r", "1"], "the recorder %s is named twice ('1' and '1')" % first, "burn"),
            (["burn", src, "-r", "1", "-r", "2", "-r", first], "the recorder %s is named twice ('1' and '%s')"
             % (first, first), "burn"),
            (["burn-image", src / "a.txt", "-r", "2", "--recorder=Image file %s" % second],
             "the recorder %s is named twice ('2' and 'Image file %s')" % (second, second), "burn-image"),
            (["burn", src, "-r", "1", "-r", "9"], "unknown recorder '9'", "burn"),
            (["verify", src, "-r", "1", "-r", "2"], "option --recorder given twice", "verify"),
            (["erase", "-r", "1", "-r", "2"], "option --recorder given twice", "erase"),
            (["check", "-r", "1", "-r", "2"], "option --recorder given twice", "check"),
        ]
        for args, error, command in cases:
            with self.subTest(args=[str(a) for a in args]):
                res = self.run_cli(*args)
                self.assertEqual(res.returncode, 2, res.stderr)
                lines = res.stderr.splitlines()
                self.assertTrue(lines[0].startswith("pellwyn-cli: " + error), res.stderr)
                self.assertTrue(lines[1].startswith("Usage: pellwyn-cli %s " % command), res.stderr)
                self.assertEqual(res.stdout, "")
                self.assertFalse(first.exists() or second.exists())

    def test_help(self):
        for command in ("burn", "burn-image"):
            with self.subTest(command=command):
                res = self.run_cli(command, "--help")
                self.assertEqual(res.returncode, 0, res.stderr)
                self.assertIn("[--recorder N|ID|PATH]...", res.stdout)
                self.assertIn("one copy on each recorder", res.stdout)


class TestCopiesImages(CopiesCase):
    # The same folder on three image files at once, each verified by the program and
    # read back equal by xorriso; a line per recorder on stdout, in the order given.
    def test_verified_copies(self):
        src = self.src()
        images = self.images("dvd", "cd", "bd")
        res = self.run_cli("burn", src, *self.recorders(images), "--verify", "--volume", "Copies")
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual(res.stdout.splitlines(), ["%s: %s" % (i, OK) for i in images])
        self.assert_copies_equal(["stdio:%s" % i for i in images], src)
        for image in images:
            self.assertIn("Volume id    : 'Copies'", xorriso("stdio:%s" % image, "-toc"))
            # Each recorder's capacity line before the write.
            self.assertRegex(res.stderr, r"(?m)^%s: Size of folder to burn: .* --> Free space on this medium: "
                             % re.escape(str(image)))
        # Not a terminal: plain lines, every recorder on each line of the write.
        self.assertNotIn("\r", res.stderr)
        writing = [l for l in res.stderr.splitlines() if " | " in l]
        self.assertTrue(writing, res.stderr)
        for line in writing:
            self.assertRegex(line, r"^%s \S.* \| %s \S.* \| %s \S" % tuple(re.escape(str(i)) for i in images))
        self.assertTrue(any(re.match(r"%s [A-Z][a-z ]+ \d+%% \| " % re.escape(str(images[0])), l) for l in writing),
                        res.stderr)
        # A second burn of copies appends to every medium; --quiet says nothing but results.
        more = self.folder("more", {"d.txt": "delta"})
        res = self.run_cli("burn", more, *self.recorders(images[:2]), "-q")
        self.assertEqual((res.returncode, res.stderr), (0, ""))
        self.assertEqual(res.stdout.splitlines(), ["%s: Burn complete" % i for i in images[:2]])
        for image in images[:2]:
            listed = xorriso("stdio:%s" % image, "-find", "/", "-type", "f")
            self.assertIn("'/d.txt'", listed)
            self.assertIn("'/dir/b.bin'", listed)

    # On a terminal the line naming every recorder is redrawn in place, never wider than
    # the terminal.
    def test_terminal(self):
        src = self.folder("src", {"large.bin": 128 * 1024 * 1024})
        images = self.images("dvd", "dvd")
        rc, out, shown = test_cli.TestProgress.read_pty(self, ["burn", src, *self.recorders(images)], 200)
        self.assertEqual((rc, out), (0, "".join("%s: Burn complete\n" % i for i in images)), shown)
        draws = re.findall(r"\r([^\r\n]*)\x1b\[K", shown)
        self.assertTrue(all(len(d) < 200 for d in draws), [d for d in draws if len(d) >= 200])
        line = r"^%s \S.* \| %s \S" % tuple(re.escape(str(i)) for i in images)
        both = [d for d in draws if re.match(line, d)]
        self.assertGreater(len(both), 1, shown)

    # A medium that cannot take the folder, and a recorder another program holds, are
    # refused alone with the single burn's words; the others are written and verified.
    def test_refused_alone(self):
        src = self.folder("src", {"big.bin": os.urandom(2 * 1024 * 1024), "a.txt": "a"})
        good, small, held, other = self.images("dvd", "1M", "dvd", "cd")
        held.write_bytes(b"")
        with open(held, "rb") as f:
            fcntl.flock(f, fcntl.LOCK_EX)
            res = self.run_cli("burn", src, *self.recorders([good, small, held, other]), "--verify")
        self.assertEqual(res.returncode, 3, res.stderr)
        self.assertEqual(res.stdout.splitlines(), ["%s: %s" % (good, OK), "%s: %s" % (other, OK)])
        self.assertIn("pellwyn-cli: %s: Not enough free space on this medium\n" % small, res.stderr)
        self.assertIn("pellwyn-cli: %s: The image file %s is in use by another program.\n" % (held, held), res.stderr)
        self.assertFalse(small.exists())
        self.assertEqual(held.stat().st_size, 0)
        self.assert_copies_equal(["stdio:%s" % good, "stdio:%s" % other], src)

    # An image file to two image files, each compared block by block; --simulate writes
    # nothing to either.
    def test_image_copies(self):
        src = self.src()
        made = self.dir / "made.iso"
        res = subprocess.run(["xorriso", "-as", "mkisofs", "-quiet", "-V", "MADE", "-o", str(made), str(src)],
                             capture_output=True, text=True, timeout=120)
        self.assertEqual(res.returncode, 0, res.stderr)
        images = self.images("dvd", "cd")
        res = self.run_cli("burn-image", made, *self.recorders(images), "--simulate")
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual(res.stdout.splitlines(), ["%s: Simulation complete: nothing was written" % i for i in images])
        self.assertTrue(all(not i.exists() or i.stat().st_size == 0 for i in images))
        res = self.run_cli("burn-image", made, *self.recorders(images), "--verify")
        self.assertEqual(res.returncode, 0, res.stderr)
        blocks = -(-made.stat().st_size // 2048)
        self.assertEqual(res.stdout.splitlines(),
                         ["%s: Verify OK: all %d blocks of the image are on the medium as they are" % (i, blocks)
                          for i in images])
        for image in images:
            self.assertEqual(image.read_bytes()[:made.stat().st_size], made.read_bytes())
        self.assert_copies_equal(["stdio:%s" % i for i in images], src)
        # Both hold data now: without a terminal and --overwrite, each is refused alone
        # with its own question; with --overwrite both are written again.
        res = subprocess.run([test_cli.CLI, "burn-image", str(made), *self.recorders(images)], capture_output=True,
                             text=True, env=self.env, stdin=subprocess.DEVNULL, timeout=120)
        self.assertEqual((res.returncode, res.stdout), (3, ""), res.stderr)
        for image in images:
            self.assertRegex(res.stderr, r"(?m)^pellwyn-cli: %s: .*%s.* Use --overwrite to overwrite it\.$"
                             % (re.escape(str(image)), re.escape(str(image))))
        res = self.run_cli("burn-image", made, *self.recorders(images), "--overwrite", "-q")
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual(res.stdout.splitlines(), ["%s: Burn complete" % i for i in images])

    # Ctrl-C during the write cancels every copy: exit 130, each recorder says what its
    # medium holds, and each keeps its earlier session.
    def test_signal_cancels_every_copy(self):
        first = self.folder("first", {"keep.txt": "kept"})
        images = self.images("dvd", "dvd")
        self.assertEqual(self.run_cli("burn", first, *self.recorders(images), "-q").returncode, 0)
        before = [i.stat().st_size for i in images]
        big = self.folder("big", {"large.bin": 1024 * 1024 * 1024})
        p = subprocess.Popen([test_cli.CLI, "burn", str(big), *self.recorders(images), "--verify"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=self.env)
        seen = test_cli.stderr_until(p, "Writing data", 60)
        self.assertIn("Writing data", seen)
        p.send_signal(signal.SIGINT)
        out, err = p.communicate(timeout=120)
        self.assertEqual((p.returncode, out), (130, ""), seen + err)
        for image, size in zip(images, before):
            self.assertIn("pellwyn-cli: %s: %s\n" % (image, AS_IT_WAS), err)
            self.assertEqual(image.stat().st_size, size)
        self.assert_copies_equal(["stdio:%s" % i for i in images], first)


class DriveCase(CopiesCase):
    def drives(self, *profiles, faults=None):
        """The virtual recorder with one drive per profile, /dev/sr0 on; faults: a drive's
        VDRIVE_FAULTS by its number."""
        if not test_cli.VDRIVE:
            self.skipTest("no virtual recorder given (--vdrive)")
        state = self.dir / "drives"
        state.mkdir(exist_ok=True)
        env = dict(self.env, LD_PRELOAD=test_cli.VDRIVE, VDRIVE_DRIVES=str(len(profiles)),
                   VDRIVE_STATE=str(state / "state"), VDRIVE_TRACE=str(state / "trace"), PELLWYN_IMAGE_RECORDERS="")
        for i, profile in enumerate(profiles):
            env["VDRIVE_PROFILE_%d" % i] = profile
        for i, fault in (faults or {}).items():
            env["VDRIVE_FAULTS_%d" % i] = fault
        addresses = ["/dev/sr%d" % i for i in range(len(profiles))]
        res = self.run_cli("recorders", env=env)
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual([l.split("\t")[2] for l in res.stdout.splitlines()], addresses, res.stdout)
        return env, addresses


class TestCopiesDrives(DriveCase):
    # The same folder verified on every medium, of different kinds: each drive's tray
    # cycled before its own verification, each medium read back equal by xorriso.
    def test_verified_on_every_medium(self):
        src = self.folder("src", {"a.txt": "alpha", "dir/b.bin": os.urandom(2 * 1024 * 1024)})
        for profiles in (["dvd-r", "dvd+rw"], ["dvd-r", "bd-re", "dvd+rw"]):
            with self.subTest(media=profiles):
                env, addresses = self.drives(*profiles)
                trace = Path(env["VDRIVE_TRACE"])
                res = self.run_cli("burn", src, *self.recorders(addresses), "--verify", env=env, timeout=600)
                self.assertEqual(res.returncode, 0, res.stderr)
                self.assertEqual(res.stdout.splitlines(), ["%s: %s" % (a, OK) for a in addresses])
                self.assert_copies_equal(addresses, src, env=env)
                # START STOP UNIT: each tray opened (LoEj, no Start), then closed (LoEj, Start).
                lines = trace.read_text(errors="replace").splitlines()
                for address in addresses:
                    own = [l for l in lines if " dev=%s " % address in l]
                    opened = next((n for n, l in enumerate(own) if l.startswith("1b 00 00 00 02 00")), None)
                    self.assertIsNotNone(opened, "the tray of %s was not opened" % address)
                    self.assertTrue(any(l.startswith("1b 00 00 00 03 00") for l in own[opened:]),
                                    "the tray of %s was not closed again" % address)
                trace.unlink()
                for f in trace.parent.iterdir():
                    f.unlink()

    # An image file to a DVD-R and a BD-RE, each compared block by block.
    def test_image_on_drives(self):
        src = self.src()
        made = self.dir / "made.iso"
        res = subprocess.run(["xorriso", "-as", "mkisofs", "-quiet", "-o", str(made), str(src)],
                             capture_output=True, text=True, timeout=120)
        self.assertEqual(res.returncode, 0, res.stderr)
        env, addresses = self.drives("dvd-r", "bd-re")
        res = self.run_cli("burn-image", made, *self.recorders(addresses), "--verify", env=env, timeout=600)
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual(len(res.stdout.splitlines()), 2, res.stdout)
        for address, line in zip(addresses, res.stdout.splitlines()):
            self.assertTrue(line.startswith("%s: Verify OK: all " % address), res.stdout)
        self.assert_copies_equal(addresses, src, env=env)

    # A write error on one drive fails its copy alone: exit 3, that recorder named with
    # the library's reason; the others are written and verified.
    def test_write_error_on_one(self):
        src = self.folder("src", {"a.txt": "alpha", "b.bin": os.urandom(4 * 1024 * 1024)})
        env, addresses = self.drives("dvd+rw", "dvd+rw", "dvd-r", faults={1: "write_error_at=1500"})
        res = self.run_cli("burn", src, *self.recorders(addresses), "--verify", env=env, timeout=600)
        self.assertEqual(res.returncode, 3, res.stderr)
        self.assertEqual(res.stdout.splitlines(), ["%s: %s" % (a, OK) for a in (addresses[0], addresses[2])])
        failed = [l for l in res.stderr.splitlines() if l.startswith("pellwyn-cli: /dev/sr1: ")]
        self.assertTrue(failed, res.stderr)
        self.assertFalse(any(l.startswith("pellwyn-cli: /dev/sr0: ") or l.startswith("pellwyn-cli: /dev/sr2: ")
                             for l in res.stderr.splitlines()), res.stderr)
        self.assert_copies_equal([addresses[0], addresses[2]], src, env=env)
        equal, _ = compares_equal(addresses[1], src, env=env)
        self.assertFalse(equal)

    # A file the verification of one copy cannot read is a difference on that copy
    # alone: exit 1. Where the file lies is learnt from a burn of the same folder to a
    # medium of the same kind, which lays it out the same. Each copy's differences are in
    # a log of its own, which its recorder's line names.
    def test_difference_on_one(self):
        src = self.folder("src", {"a.txt": "alpha", "b.bin": os.urandom(1024 * 1024), "c.bin": os.urandom(300000)})
        env, addresses = self.drives("dvd+rw")
        self.assertEqual(self.run_cli("burn", src, "-q", env=env, timeout=300).returncode, 0)
        lba = {}
        for name in ("b.bin", "c.bin"):
            out = xorriso("/dev/sr0", "-find", "/" + name, "-exec", "report_lba", env=env)
            m = re.search(r"File data lba:\s*\d+\s*,\s*(\d+)", out)
            self.assertTrue(m, out)
            lba[name] = int(m.group(1))
        for f in (self.dir / "drives").iterdir():
            f.unlink()
        env, addresses = self.drives("dvd+rw", "dvd+rw", "dvd+rw", faults={
            1: "read_error_at=%d" % (lba["b.bin"] + 10), 2: "read_error_at=%d" % (lba["c.bin"] + 10)})
        res = self.run_cli("burn", src, *self.recorders(addresses), "--verify", env=env, timeout=600)
        self.assertEqual(res.returncode, 1, res.stderr)
        self.assertEqual(res.stdout.splitlines(),
                         ["/dev/sr0: " + OK, "/dev/sr1: Verify ERROR", "/dev/sr1: %s" % (src / "b.bin"),
                          "/dev/sr2: Verify ERROR", "/dev/sr2: %s" % (src / "c.bin")])
        logs = {}
        for address in addresses[1:]:
            m = re.search(r"(?m)^pellwyn-cli: %s: the differing files are listed in (.*)$" % address, res.stderr)
            self.assertTrue(m, res.stderr)
            logs[address] = Path(m.group(1))
        self.assertNotEqual(logs["/dev/sr1"], logs["/dev/sr2"])
        self.assertEqual(logs["/dev/sr1"].read_bytes(), b"%s\n" % bytes(src / "b.bin"))
        self.assertEqual(logs["/dev/sr2"].read_bytes(), b"%s\n" % bytes(src / "c.bin"))

    # One drive ten times slower than the others: every copy still verified. The time
    # goes to the log, for a person to read; nothing holds it to a figure.
    def test_one_slow_drive(self):
        src = self.folder("src", {"a.txt": "alpha", "b.bin": os.urandom(8 * 1024 * 1024)})
        env, addresses = self.drives("dvd+rw", "dvd+rw", "dvd-r",
                                     faults={0: "speed_x=16", 1: "speed_x=1.6", 2: "speed_x=16"})
        started = time.monotonic()
        res = self.run_cli("burn", src, *self.recorders(addresses), "--verify", env=env, timeout=900)
        took = time.monotonic() - started
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual(res.stdout.splitlines(), ["%s: %s" % (a, OK) for a in addresses])
        self.assert_copies_equal(addresses, src, env=env)
        print("\nthree copies of 8 MB, /dev/sr1 ten times slower than the others: %.1f s in all" % took,
              file=sys.stderr)

    # Ctrl-C during the write cancels every copy: exit 130, each recorder named with what
    # its medium holds, none verified.
    def test_signal_cancels_every_copy(self):
        first = self.folder("first", {"keep.txt": "kept"})
        big = self.folder("big", {"large.bin": 64 * 1024 * 1024})
        env, addresses = self.drives("dvd+rw", "bd-re")
        res = self.run_cli("burn", first, *self.recorders(addresses), "-q", env=env, timeout=300)
        self.assertEqual(res.returncode, 0, res.stderr)
        p = subprocess.Popen([test_cli.CLI, "burn", str(big), *self.recorders(addresses), "--verify"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             env=dict(env, VDRIVE_FAULTS="write_delay_ms=40"))
        seen = test_cli.stderr_until(p, "Writing data")
        self.assertIn("Writing data", seen)
        time.sleep(1)
        p.send_signal(signal.SIGINT)
        out, err = p.communicate(timeout=300)
        self.assertEqual((p.returncode, out), (130, ""), seen + err)
        for address in addresses:
            self.assertIn("pellwyn-cli: %s: %s\n" % (address, AS_IT_WAS), err)
        self.assert_copies_equal(addresses, first, env=env)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--vdrive")
    args, rest = parser.parse_known_args()
    test_cli.CLI = args.cli
    test_cli.VDRIVE = args.vdrive
    test_cli.exit_as_entry(rest)
