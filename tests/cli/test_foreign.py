#!/usr/bin/python3
"""Burns onto another program's first session without UDF, pellwyn-cli run as a process on
an image recorder: pycdlib, which opens an image only when the UDF volume it announces is
whole, still opens it after each of two appends, and finds the merged tree in its UDF view
where one is announced.

Usage: test_foreign.py --cli PATH [unittest arguments: class names]
"""

import argparse
import json
import subprocess

import test_cli
from test_cli import CliCase, exit_as_entry

PROBE = r"""
import json, sys, pycdlib
iso = pycdlib.PyCdlib()
try:
    iso.open(sys.argv[1])
except Exception as e:
    print(json.dumps({"refused": str(e)}))
    sys.exit(0)
out = {"udf": iso.has_udf(), "udf_files": [], "rr_files": []}
if iso.has_udf():
    for root, dirs, files in iso.walk(udf_path="/"):
        out["udf_files"] += [root.rstrip("/") + "/" + f for f in files]
for root, dirs, files in iso.walk(rr_path="/"):
    out["rr_files"] += [root.rstrip("/") + "/" + f for f in files]
print(json.dumps(out))
"""


def pycdlib_view(image):
    res = subprocess.run(["/usr/bin/python3", "-c", PROBE, str(image)], capture_output=True, text=True, timeout=120)
    if "No module named 'pycdlib'" in res.stderr:
        return None
    assert res.returncode == 0, res.stderr
    return json.loads(res.stdout)


class TestForeignFirstSession(CliCase):
    # The other program's image, and whether UDF readers are led to our sessions after it:
    # not where an MBR holds block 0, where pycdlib wants the file set.
    MAKERS = [
        ("genisoimage", ["genisoimage", "-quiet"], True),
        ("genisoimage -R -J", ["genisoimage", "-quiet", "-R", "-J"], True),
        ("xorriso -as mkisofs", ["xorriso", "-as", "mkisofs", "-quiet"], True),
        ("xorriso -as mkisofs with an MBR", ["xorriso", "-as", "mkisofs", "-quiet", "--protective-msdos-label"], False),
    ]

    def test_pycdlib_reads_after_appends(self):
        # Large enough that its files fill block 256.
        old = self.folder("old", {"OLD/A.TXT": "first", "OLD/BIG.BIN": bytes(range(256)) * 12000})
        appends = [self.folder("one", {"new/b.txt": "appended"}), self.folder("two", {"c.txt": "again"})]
        for n, (name, command, udf) in enumerate(self.MAKERS):
            with self.subTest(name):
                image = self.dir / ("foreign%d.iso" % n)
                res = subprocess.run(command + ["-o", str(image), str(old)], capture_output=True, text=True, timeout=120)
                self.assertEqual(res.returncode, 0, res.stderr)
                block0 = image.read_bytes()[:2048]
                env = dict(self.env, PELLWYN_IMAGE_RECORDERS="%s@dvd" % image)
                expected = ["/old/a.txt", "/old/big.bin"]
                for step, src in enumerate(appends):
                    res = self.run_cli("burn", src, "-q", env=env, timeout=300)
                    self.assertEqual(res.returncode, 0, res.stderr)
                    expected = sorted(expected + [p.lower() for p in (["/new/b.txt"], ["/c.txt"])[step]])
                    view = pycdlib_view(image)
                    if view is None:
                        self.skipTest("pycdlib missing")
                    self.assertNotIn("refused", view, "after append %d" % (step + 1))
                    self.assertEqual(sorted(p.lower() for p in view["rr_files"]), expected)
                    self.assertEqual(view["udf"], udf)
                    if udf:
                        self.assertEqual(sorted(p.lower() for p in view["udf_files"]), expected)
                    else:
                        self.assertEqual(image.read_bytes()[:2048], block0, "the MBR was overwritten")
                    res = self.run_cli("check", env=env, timeout=300)
                    self.assertEqual(res.returncode, 0, res.stdout + res.stderr)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    args, rest = parser.parse_known_args()
    test_cli.CLI = args.cli
    exit_as_entry(rest)
