#!/usr/bin/python3
"""pellwyn-cli on Blu-ray media (stream recording), burns with --simulate, and eject.

Drives are the virtual recorder (--vdrive), whose trace shows each WRITE's command and the
rate the drive paced it at; what was written is read back with xorriso under the same
preload. Usage: test_bluray.py --cli PATH --vdrive LIBRARY [unittest arguments]
PELLWYN_BLURAY_MEDIUM picks the medium of TestBluRay (bd-r or bd-re).
"""

import argparse
import os
import re
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import test_cli  # noqa: E402
from test_cli import CliCase, compares_equal  # noqa: E402

# WRITE(10), and WRITE(12) with or without its Streaming bit (byte 10, bit 7).
WRITE = re.compile(r"^(2a|aa)((?: [0-9a-f]{2})+)(?: pace=\d+)? thread=\d+ -> (\S+)$", re.M)


def writes(trace):
    """(opcode, lba, streaming, result) of every WRITE in a trace."""
    found = []
    for m in WRITE.finditer(trace):
        cdb = [int(b, 16) for b in m.group(2).split()]
        lba = int.from_bytes(bytes(cdb[1:5]), "big")
        streaming = m.group(1) == "aa" and cdb[9] & 0x80 != 0
        found.append((m.group(1), lba, streaming, m.group(3)))
    return found


class DriveCase(CliCase):
    def drive(self, medium, faults="", name="", **extra):
        if not test_cli.VDRIVE:
            self.skipTest("no virtual recorder given (--vdrive)")
        state = self.dir / ("drive-" + medium + name)
        state.mkdir(exist_ok=True)
        env = {k: v for k, v in self.env.items() if k != "PELLWYN_BD_DEFECT_MANAGEMENT"}
        env.update(LD_PRELOAD=test_cli.VDRIVE, VDRIVE_STATE=str(state / "state"), VDRIVE_PROFILE=medium,
                   VDRIVE_TRACE=str(state / "trace"), VDRIVE_FAULTS=faults, PELLWYN_IMAGE_RECORDERS="", **extra)
        return env, state

    def trace(self, state):
        path = state / "trace"
        return path.read_text(errors="replace") if path.exists() else ""

    def blocks_blank(self, state):
        path = state / "state.img"
        return not path.exists() or path.read_bytes().count(0) == path.stat().st_size


class TestBluRay(DriveCase):
    # BD-R and BD-RE are written with stream recording: every WRITE from block 32 on is
    # a WRITE(12) with its Streaming bit, which the modelled drive takes at its full 12x
    # (53,940 kB/s) rather than the 6x it writes at while it verifies. The variable
    # keeps the drive's verification; a drive that does not offer stream writing is
    # written as before. The files read back whole either way.
    def test_stream_recording(self):
        medium = os.environ.get("PELLWYN_BLURAY_MEDIUM", "bd-r")
        src = self.folder("src", {"a.txt": "alpha", "dir/b.bin": os.urandom(3 * 1024 * 1024)})
        cases = [
            ("default", {}, "speed_x=12", True),
            ("defect management on", {"PELLWYN_BD_DEFECT_MANAGEMENT": "on"}, "speed_x=12", False),
            ("defect management off", {"PELLWYN_BD_DEFECT_MANAGEMENT": "off"}, "speed_x=12", True),
            ("drive without stream writing", {}, "speed_x=12,stream_recording=0", False),
        ]
        for name, extra, faults, streamed in cases:
            with self.subTest(case=name):
                env, state = self.drive(medium, faults, **extra)
                (state / "state").unlink(missing_ok=True)
                (state / "trace").unlink(missing_ok=True)
                res = self.run_cli("burn", src, "-q", env=env, timeout=300)
                self.assertEqual((res.returncode, res.stdout), (0, "Burn complete\n"), res.stderr)
                found = writes(self.trace(state))
                data = [w for w in found if w[1] >= 32]
                self.assertGreater(len(data), 10, found[:5])
                self.assertTrue(all(w[3] == "ok" for w in found), found)
                if streamed:
                    self.assertTrue(all(w[2] for w in data), [w for w in data if not w[2]][:5])
                    self.assertIn(" pace=53940 ", self.trace(state))
                else:
                    self.assertFalse(any(w[2] for w in found), [w for w in found if w[2]][:5])
                    self.assertNotIn(" pace=53940 ", self.trace(state))
                self.assertTrue(all(not w[2] for w in found if w[1] < 32), found[:5])
                equal, out = compares_equal("/dev/sr0", src, env=env)
                self.assertTrue(equal, out)


class TestSimulate(DriveCase):
    # --simulate where the drive can go through the write without recording (CD, DVD-R
    # and DVD-RW: the test write): exit 0, the result says nothing was written, and the
    # medium is as blank as before. Where it cannot (DVD+R, DVD+RW, BD), refused with
    # the reason before anything is written.
    def test_on_drives(self):
        src = self.folder("src", {"a.txt": "alpha", "b.bin": os.urandom(600 * 1024)})
        image = self.dir / "src.iso"
        made = subprocess.run(["xorriso", "-as", "mkisofs", "-quiet", "-V", "SIMULATED", "-o", str(image), str(src)],
                              capture_output=True, text=True, timeout=120)
        self.assertEqual(made.returncode, 0, made.stderr)
        cases = [
            ("cd-r", None),
            ("cd-rw", None),
            ("dvd-r", None),
            ("dvd-rw", None),
            ("dvd+r", "DVD+R"),
            ("dvd+rw", "DVD+RW"),
            ("bd-r", "BD-R sequential recording"),
            ("bd-re", "BD-RE"),
        ]
        for medium, refused in cases:
            for command, source in (("burn", src), ("burn-image", image)):
                with self.subTest(medium=medium, command=command):
                    self.simulate_on(medium, refused, command, source, src)

    def simulate_on(self, medium, refused, command, source, src):
        env, state = self.drive(medium, name="-" + command)
        res = self.run_cli(command, source, "--simulate", env=env, timeout=300)
        if refused is None:
            self.assertEqual((res.returncode, res.stdout.splitlines()[-1:]), (0, ["Simulation complete: nothing was written"]),
                             res.stderr)
            self.assertTrue(any(w[3] == "ok" for w in writes(self.trace(state))), "nothing went to the drive")
        else:
            self.assertEqual((res.returncode, res.stdout), (3, ""), res.stderr)
            self.assertIn("pellwyn-cli: The recorder /dev/sr0 cannot simulate a write on this medium (%s): "
                          "only CD and DVD-R/-RW media in drives that offer a test write can be simulated."
                          % refused, res.stderr)
            self.assertEqual(writes(self.trace(state)), [])
        self.assertTrue(self.blocks_blank(state), "the medium's blocks were written")
        res = self.run_cli("recorders", env=env)
        self.assertRegex(res.stdout, r"^1\t[^\t]+\t/dev/sr0\tblank\t", res.stderr)
        # A real burn afterwards records.
        if refused is None:
            res = self.run_cli(command, source, "-q", env=env, timeout=300)
            self.assertEqual(res.returncode, 0, res.stderr)
            equal, out = compares_equal("/dev/sr0", src, env=env)
            self.assertTrue(equal, out)

    # libburn simulates on image files (stdio drives) by writing nothing: a new file is
    # not left behind, an existing one keeps every byte.
    def test_on_image_files(self):
        src = self.folder("src", {"a.txt": "alpha"})
        res = self.run_cli("burn", src, "--simulate")
        self.assertEqual((res.returncode, res.stdout), (0, "Simulation complete: nothing was written\n"), res.stderr)
        self.assertFalse(self.image.exists())
        self.assertEqual(self.run_cli("burn", src, "-q").returncode, 0)
        before = self.image.read_bytes()
        other = self.folder("other", {"b.txt": "beta" * 1000})
        res = self.run_cli("burn", other, "--simulate", "--finalize")
        self.assertEqual((res.returncode, res.stdout), (0, "Simulation complete: nothing was written\n"), res.stderr)
        self.assertEqual(self.image.read_bytes(), before)
        # An image simulated over the recorder's data asks nothing and leaves it.
        image = self.dir / "other.iso"
        made = subprocess.run(["xorriso", "-as", "mkisofs", "-quiet", "-o", str(image), str(other)],
                              capture_output=True, text=True, timeout=120)
        self.assertEqual(made.returncode, 0, made.stderr)
        res = self.run_cli("burn-image", image, "--simulate")
        self.assertEqual((res.returncode, res.stdout.splitlines()[-1:]), (0, ["Simulation complete: nothing was written"]),
                         res.stderr)
        self.assertEqual(self.image.read_bytes(), before)

    def test_usage(self):
        src = self.folder("src", {"a.txt": "a"})
        for args, error in [
            (["burn", src, "--simulate", "--verify"], "options --simulate and --verify exclude each other"),
            (["erase", "--simulate"], "erase takes no option --simulate"),
            (["burn", src, "--simulate", "--simulate"], "option --simulate given twice"),
        ]:
            with self.subTest(args=args[2:]):
                res = self.run_cli(*args)
                self.assertEqual((res.returncode, res.stdout), (2, ""))
                self.assertTrue(res.stderr.startswith("pellwyn-cli: %s\nUsage: pellwyn-cli %s" % (error, args[0])),
                                res.stderr)
        self.assertFalse(self.image.exists())


class TestEject(DriveCase):
    # eject opens the tray (START STOP UNIT with LoEj); an image recorder has none, and
    # says so (exit 3).
    def test_eject(self):
        env, state = self.drive("dvd-r")
        res = self.run_cli("eject", "-r", "/dev/sr0", env=env)
        self.assertEqual((res.returncode, res.stdout, res.stderr), (0, "Tray of /dev/sr0 opened\n", ""))
        self.assertRegex(self.trace(state), r"(?m)^1b 00 00 00 02 00 thread=\d+ -> ok$")
        res = self.run_cli("recorders", env=env)
        self.assertRegex(res.stdout, r"^1\t[^\t]+\t/dev/sr0\tnone\t", res.stderr)

        res = self.run_cli("eject", "--recorder", str(self.image))
        self.assertEqual((res.returncode, res.stdout), (3, ""))
        self.assertEqual(res.stderr, "pellwyn-cli: the recorder %s is an image file: it has no tray to open\n"
                         % self.image)
        res = self.run_cli("eject", "extra")
        self.assertEqual(res.returncode, 2)
        self.assertIn("eject takes no argument 'extra'", res.stderr)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--vdrive")
    args, rest = parser.parse_known_args()
    test_cli.CLI = args.cli
    test_cli.VDRIVE = args.vdrive
    test_cli.exit_as_entry(rest)
