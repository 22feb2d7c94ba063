#!/usr/bin/python3
"""Names in a session, pellwyn-cli run as a process: a folder whose long names libisofs
cannot lay out is refused before the medium gets a block, on image recorders and the
virtual recorder; a burn onto a plain ISO 9660 session (genisoimage without Rock Ridge or
Joliet) keeps its names as Linux shows them and replaces those the folder holds, read back
by xorriso, isoinfo and pycdlib.

Usage: test_names.py --cli PATH [--vdrive LIBRARY] [unittest arguments: class names]
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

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


def rr_names(image):
    """Every path of the newest session as xorriso reads it (Rock Ridge names)."""
    res = subprocess.run(["xorriso", "-indev", "stdio:%s" % image, "-find", "/"], capture_output=True, text=True,
                         timeout=120)
    return sorted(re.findall(r"^'(/.+)'$", res.stdout, re.M))


def isoinfo_names(image, *tree):
    """Every path isoinfo lists: the Joliet tree with -J, the plain ISO 9660 one without."""
    res = subprocess.run(["isoinfo", *tree, "-f", "-i", str(image)], capture_output=True, text=True, timeout=120)
    return sorted(res.stdout.split())


def pycdlib_view(image):
    """pycdlib's Joliet and Rock Ridge paths, and the contents of each file by its Joliet
    path; None where pycdlib is missing."""
    probe = r"""
import io, json, re, sys, pycdlib
iso = pycdlib.PyCdlib()
iso.open(sys.argv[1])
out = {"joliet": {}, "rr": []}
for root, dirs, files in iso.walk(joliet_path="/"):
    for f in files:
        path = (root.rstrip("/") + "/" + f)
        data = io.BytesIO()
        iso.get_file_from_iso_fp(data, joliet_path=path)
        out["joliet"][re.sub(r"\.?;1$", "", path)] = data.getvalue().decode(errors="replace")
for root, dirs, files in iso.walk(rr_path="/"):
    out["rr"] += [root.rstrip("/") + "/" + n for n in dirs + files]
print(json.dumps(out))
"""
    res = subprocess.run(["/usr/bin/python3", "-c", probe, str(image)], capture_output=True, text=True, timeout=120)
    if "No module named 'pycdlib'" in res.stderr:
        return None
    assert res.returncode == 0, res.stderr
    return json.loads(res.stdout)


def without_udf(image, copy):
    """A copy of image whose first 64 KiB announce no UDF volume: pycdlib opens an image
    only when its UDF volume, if announced, is whole, and these rows are about the ISO 9660
    trees' names alone."""
    data = bytearray(Path(image).read_bytes())
    for b in range(16, 32):
        if bytes(data[b * 2048 + 1:b * 2048 + 6]) in (b"BEA01", b"NSR02", b"NSR03", b"TEA01"):
            data[b * 2048:(b + 1) * 2048] = bytes(2048)
    Path(copy).write_bytes(data)
    return copy


class TestPlainNames(CliCase):
    # genisoimage's plain first session (upper-case names, no Rock Ridge, no Joliet) and
    # the folders burnt onto it: each row the folder's files and the paths every reader
    # then finds, with the new files' contents. A name of the folder replaces the earlier
    # entries that differ from it only in case; a folder of such a name is merged.
    ROWS = [
        ("same names", {"rep.txt": "new"},
         ["/fdir", "/fdir/inner.txt", "/other.txt", "/rep.txt"], {"/rep.txt": "new"}),
        ("other case", {"Rep.Txt": "new", "FDir/added.txt": "added"},
         ["/FDir", "/FDir/added.txt", "/FDir/inner.txt", "/Rep.Txt", "/other.txt"],
         {"/Rep.Txt": "new", "/FDir/added.txt": "added", "/FDir/inner.txt": "inner"}),
        ("file over folder", {"FDIR": "now a file"}, ["/FDIR", "/other.txt", "/rep.txt"], {"/FDIR": "now a file"}),
    ]

    def test_burn_onto_plain_session(self):
        if not shutil.which("genisoimage") or not shutil.which("isoinfo"):
            self.skipTest("genisoimage or isoinfo missing")
        old = self.folder("old", {"REP.TXT": "old", "OTHER.TXT": "other", "FDIR/INNER.TXT": "inner"})
        for n, (what, files, paths, contents) in enumerate(self.ROWS):
            with self.subTest(what):
                image = self.dir / ("plain%d.iso" % n)
                res = subprocess.run(["genisoimage", "-quiet", "-o", str(image), str(old)], capture_output=True,
                                     text=True, timeout=120)
                self.assertEqual(res.returncode, 0, res.stderr)
                env = dict(self.env, PELLWYN_IMAGE_RECORDERS="%s@dvd" % image)
                src = self.folder("src%d" % n, files)
                res = self.run_cli("burn", src, "-q", env=env, timeout=300)
                self.assertEqual(res.returncode, 0, res.stderr)
                self.assertEqual(rr_names(image), paths)
                # Joliet as recorded, with its version and a lone dot after a name without one.
                self.assertEqual(sorted(re.sub(r"\.?;1$", "", p) for p in isoinfo_names(image, "-J")), paths)
                # The plain tree: one entry per path, whatever its case.
                plain = [re.sub(r"\.?;1$", "", p).lower() for p in isoinfo_names(image)]
                self.assertEqual(sorted(plain), sorted(p.lower() for p in paths))
                view = pycdlib_view(without_udf(image, self.dir / "names-only.iso"))
                if view is None:
                    self.skipTest("pycdlib missing")
                self.assertEqual(sorted(view["rr"]), paths)
                dirs = {p for p in paths if any(q.startswith(p + "/") for q in paths)}
                for path, text in contents.items():
                    self.assertEqual(view["joliet"].get(path), text, view)
                self.assertEqual(sorted(view["joliet"]), sorted(p for p in paths if p not in dirs))
                res = self.run_cli("check", env=env, timeout=300)
                self.assertEqual(res.returncode, 0, res.stdout + res.stderr)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--vdrive")
    args, rest = parser.parse_known_args()
    test_cli.CLI = args.cli
    test_cli.VDRIVE = args.vdrive
    exit_as_entry(rest)
