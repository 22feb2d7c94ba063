#!/usr/bin/python3
"""Names in a session, pellwyn-cli run as a process: a folder whose long names libisofs
cannot lay out is refused before the medium gets a block, on image recorders and the
virtual recorder.

Usage: test_names.py --cli PATH [--vdrive LIBRARY] [unittest arguments: class names]
"""

import argparse
import os
import re
import subprocess
import sys

import test_cli
from test_cli import CliCase, compares_equal, exit_as_entry, sessions

# Commands that put something on a medium: WRITE(10), WRITE(12), RESERVE TRACK,
# CLOSE TRACK/SESSION, FORMAT UNIT, BLANK.
WRITING = re.compile(r"^(2a|aa|53|5b|04|a1) ", re.M)


def long_names(root, count, length):
    """One folder of count files whose names are length bytes long."""
    d = root / "dir"
    d.mkdir(parents=True)
    for i in range(count):
        name = "%03d" % i
        (d / (name + "x" * (length - len(name)))).write_text("file %d" % i)
    return root


class TestLongNames(CliCase):
    # libisofs 1.5.4 lays out the Rock Ridge continuation areas of such a folder one
    # block longer than it writes them (xorriso -as mkisofs -R -iso-level 3 fails the same
    # way); the burn finds out before the drive gets its first block and is refused with
    # the medium as it was. The medium kinds: an image file, a DVD-R (sequential, where a
    # session once begun stays) and a DVD+RW (overwritten in place).
    MEDIA = [None, "dvd-r", "dvd+rw"]

    def test_refused_with_nothing_written(self):
        bad = long_names(self.dir / "bad", 155, 240)
        first = self.folder("first", {"one.txt": "earlier session"})
        for n, medium in enumerate(self.MEDIA):
            for earlier in (False, True):
                with self.subTest(medium=medium or "image file", earlier=earlier):
                    if medium and not test_cli.VDRIVE:
                        self.skipTest("no virtual recorder given (--vdrive)")
                    drive = self.dir / ("drive%d%d" % (n, earlier))
                    drive.mkdir()
                    trace = drive / "trace"
                    if medium:
                        env = dict(self.env, LD_PRELOAD=test_cli.VDRIVE, VDRIVE_STATE=str(drive / "state"),
                                   VDRIVE_PROFILE=medium, VDRIVE_TRACE=str(trace), PELLWYN_IMAGE_RECORDERS="")
                        indev, held = "/dev/sr0", drive / "state.img"
                    else:
                        held = drive / "disc.iso"
                        env = dict(self.env, PELLWYN_IMAGE_RECORDERS="%s@dvd" % held)
                        indev = "stdio:%s" % held
                    if earlier:
                        res = self.run_cli("burn", first, "-q", env=env, timeout=300)
                        self.assertEqual(res.returncode, 0, res.stderr)
                    before = held.read_bytes() if held.exists() else None
                    traced = trace.read_text(errors="replace") if trace.exists() else ""
                    res = self.run_cli("burn", bad, "-q", env=env, timeout=300)
                    self.assertEqual(res.returncode, 3, res.stdout + res.stderr)
                    self.assertIn("libisofs wrote the directory tree in other blocks than it laid it out", res.stderr)
                    self.assertIn("Nothing was written.", res.stderr)
                    self.assertNotIn("all the same", res.stderr)
                    if medium:
                        new = trace.read_text(errors="replace")[len(traced):]
                        self.assertIsNone(WRITING.search(new), "the drive was given a block:\n" + new[-3000:])
                    else:
                        self.assertEqual(held.read_bytes() if held.exists() else None, before)
                    if earlier:
                        self.assertEqual(sessions(indev, env=env), 1)
                        equal, out = compares_equal(indev, first, env=env)
                        self.assertTrue(equal, out)
                        res = self.run_cli("check", env=env, timeout=300)
                        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
                    else:
                        res = self.run_cli("recorders", env=env)
                        self.assertRegex(res.stdout, r"^1\t[^\t]+\t[^\t]+\tblank\t", res.stderr)

    # Long names that libisofs lays out as it writes them still go on the medium whole.
    def test_long_names_that_fit(self):
        good = long_names(self.dir / "good", 20, 240)
        res = self.run_cli("burn", good, "-q", timeout=300)
        self.assertEqual(res.returncode, 0, res.stderr)
        equal, out = compares_equal("stdio:%s" % self.image, good)
        self.assertTrue(equal, out)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--vdrive")
    args, rest = parser.parse_known_args()
    test_cli.CLI = args.cli
    test_cli.VDRIVE = args.vdrive
    exit_as_entry(rest)
