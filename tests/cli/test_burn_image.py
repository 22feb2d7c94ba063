#!/usr/bin/python3
"""pellwyn-cli burn-image run as a process: disc image files made by xorriso and mkudffs
burnt to image recorders and to every medium of the virtual recorder, read back with cmp
and xorriso; the refusals; the question before an overwrite.

Usage: test_burn_image.py --cli PATH [--vdrive LIBRARY] [unittest arguments: class names]
The medium of TestMedium comes from PELLWYN_BURN_IMAGE_MEDIUM.
"""

import argparse
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

CLI = None
VDRIVE = None


def padded(data):
    """What a medium holds of a file: whole 2 KiB blocks, the last one filled with zeros."""
    return data + bytes(-len(data) % 2048)


class ImageCase(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="pellwyn-burn-image-"))
        self.target = self.dir / "disc.iso"
        self.env = dict(os.environ, PELLWYN_IMAGE_RECORDERS="%s@dvd" % self.target, TMPDIR=str(self.dir),
                        LC_ALL="C.UTF-8")
        self.env.pop("LD_PRELOAD", None)
        self.src = self.dir / "src"
        (self.src / "dir").mkdir(parents=True)
        (self.src / "a.txt").write_text("alpha")
        (self.src / "dir" / "b.bin").write_bytes(os.urandom(600 * 1024))
        (self.src / "boot.img").write_bytes(os.urandom(2048))

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def run_cli(self, *args, env=None, timeout=300):
        return subprocess.run([CLI, *map(str, args)], capture_output=True, text=True, env=env or self.env,
                              timeout=timeout)

    def mkisofs(self, name, *options):
        out = self.dir / name
        res = subprocess.run(["xorriso", "-as", "mkisofs", "-quiet", *options, "-o", str(out), str(self.src)],
                             capture_output=True, text=True, timeout=120)
        self.assertEqual(res.returncode, 0, res.stderr)
        return out

    def plain_image(self):
        return self.mkisofs("plain.iso", "-V", "PLAIN")

    def hybrid_image(self):
        """El Torito with a boot image, and an MBR in the system area, as installers are."""
        mbr = self.dir / "mbr.bin"
        mbr.write_bytes(os.urandom(432))
        return self.mkisofs("hybrid.iso", "-V", "HYBRID", "-b", "boot.img", "-no-emul-boot", "-boot-load-size", "4",
                            "-isohybrid-mbr", str(mbr))

    def udf_image(self):
        out = self.dir / "udf.img"
        with open(out, "wb") as f:
            f.truncate(4 * 1024 * 1024)
        res = subprocess.run(["mkudffs", "--media-type=hd", "--blocksize=2048", "--label=Ünï Vol", str(out)],
                             capture_output=True, text=True, timeout=60)
        if res.returncode != 0:
            self.skipTest("mkudffs cannot make a UDF image here: " + res.stderr)
        return out

    def assert_xorriso_reads(self, indev, env=None, catalog=False):
        """The medium checked block by block and compared with the source tree by xorriso
        (an El Torito boot catalog is the image's own file, not the tree's)."""
        drop = ["-rm", "/boot.catalog", "--"] if catalog else []
        res = subprocess.run(["xorriso", "-indev", indev, "-check_media", "--", *drop, "-compare_r", str(self.src), "/"],
                             capture_output=True, text=True, env=env, timeout=300)
        out = res.stdout + res.stderr
        self.assertRegex(out, r"Media region :\s+0 ,\s+\d+ , \+ good", out)
        self.assertNotRegex(out, r"Media region :.*(- |unreadable|bad)", out)
        self.assertIn("Both file objects match as far as expectable", out)
        self.assertNotIn("Differences detected", out)


class TestImageRecorder(ImageCase):
    # Each kind of image to an image recorder: the target file is the image, byte for
    # byte (its last block padded), and the image's own volume name and boot areas are told.
    def test_burn_byte_for_byte(self):
        plain = self.plain_image()
        odd = self.dir / "odd.iso"
        odd.write_bytes(plain.read_bytes() + b"tail" * 100)  # not a whole number of blocks
        rows = [
            ("plain", plain, 'volume "PLAIN"', False, True),
            ("hybrid", self.hybrid_image(), 'volume "HYBRID", bootable', True, True),
            ("el torito", self.mkisofs("eltorito.iso", "-V", "BOOT", "-b", "boot.img", "-no-emul-boot"),
             'volume "BOOT", bootable', True, True),
            ("odd size", odd, 'volume "PLAIN"', False, True),
            ("udf only", self.udf_image(), 'volume "Ünï Vol"', False, False),
        ]
        for name, image, shown, bootable, iso in rows:
            with self.subTest(image=name):
                if self.target.exists():
                    self.target.unlink()
                res = self.run_cli("burn-image", image)
                self.assertEqual((res.returncode, res.stdout), (0, "Burn complete\n"), res.stderr)
                info = [l for l in res.stderr.splitlines() if l.startswith("Image: ")]
                self.assertEqual(len(info), 1, res.stderr)
                self.assertTrue(info[0].startswith("Image: %s, " % image), info)
                self.assertTrue(info[0].endswith(shown), info)
                self.assertEqual(self.target.read_bytes(), padded(image.read_bytes()))
                if iso:
                    self.assert_xorriso_reads("stdio:%s" % self.target, catalog=bootable)

    # Whatever is refused leaves the target as it was: exit 3 and the reason.
    def test_refusals(self):
        plain = self.plain_image()
        text = self.dir / "notes.txt"
        text.write_text("no image\n" * 10000)
        small = self.dir / "small.iso"
        small.write_bytes(b"\0" * 4096)
        cut = self.dir / "cut.iso"
        cut.write_bytes(plain.read_bytes()[: 40 * 2048])
        blocks = len(padded(plain.read_bytes())) // 2048
        tiny = self.dir / "tiny.iso"
        rows = [
            (text, {}, "%s is no disc image: it holds neither an ISO 9660 nor a UDF volume" % text),
            (small, {}, "%s is no disc image: it is too small to hold a volume (4096 bytes)" % small),
            (cut, {}, "%s is no disc image: it is cut short: its volume takes %d blocks, the file holds 40" % (cut, blocks)),
            (self.src, {}, "%s is no disc image: it is a folder" % self.src),
            (plain, {"PELLWYN_IMAGE_RECORDERS": "%s@%d" % (tiny, (blocks - 1) * 2048)},
             "The image needs %d blocks but the medium has only %d free" % (blocks, blocks - 1)),
            (plain, {"PELLWYN_IMAGE_RECORDERS": str(plain)},
             "The image file %s is the recorder %s itself: it cannot be burnt onto itself" % (plain, plain)),
        ]
        for image, env, error in rows:
            with self.subTest(image=image.name, env=env):
                before = plain.read_bytes()
                res = self.run_cli("burn-image", image, "-q", env=dict(self.env, **env))
                self.assertEqual(res.returncode, 3, res.stderr)
                self.assertIn("pellwyn-cli: " + error, res.stderr)
                self.assertEqual(res.stdout, "")
                self.assertFalse(self.target.exists())
                self.assertFalse(tiny.exists())
                self.assertEqual(plain.read_bytes(), before)

    # An image recorder that holds data: refused without a terminal, with the question;
    # asked on one; overwritten with --overwrite, a longer old image cut to the new one.
    def test_overwrite(self):
        plain, hybrid = self.plain_image(), self.hybrid_image()
        self.assertEqual(self.run_cli("burn-image", hybrid, "-q").returncode, 0)
        old = self.target.read_bytes()
        res = self.run_cli("burn-image", plain, "-q")
        self.assertEqual(res.returncode, 3, res.stderr)
        blocks = len(old) // 2048
        question = ("The image file %s holds 1 session of %d blocks (%.1f MB), volume \"HYBRID\". Burning the image "
                    "overwrites all of it. Overwrite it?" % (self.target, blocks, len(old) / 1048576.0))
        self.assertIn("pellwyn-cli: %s Use --overwrite to overwrite it." % question, res.stderr)
        self.assertEqual(self.target.read_bytes(), old)
        for answer, status in (("n", 3), ("y", 0)):
            with self.subTest(answer=answer):
                status_seen, output = self.on_terminal(["burn-image", plain], answer, question + " [y/N]")
                self.assertEqual(status_seen, status, output)
                self.assertEqual(self.target.read_bytes(), old if answer == "n" else plain.read_bytes(), output)
        self.assertEqual(self.run_cli("burn-image", hybrid, "-q", "--overwrite").returncode, 0)
        self.assertEqual(self.target.read_bytes(), old)

    def on_terminal(self, args, answer, question):
        """Runs the command with stdin on a pseudo-terminal and answers the question."""
        master, slave = pty.openpty()
        proc = subprocess.Popen([CLI, *map(str, args)], stdin=slave, stdout=subprocess.PIPE, stderr=slave,
                                env=self.env)
        os.close(slave)
        seen = b""
        deadline = time.monotonic() + 60
        while question.encode() not in seen and time.monotonic() < deadline and proc.poll() is None:
            if select.select([master], [], [], 0.2)[0]:
                try:
                    seen += os.read(master, 4096)
                except OSError:
                    break
        self.assertIn(question.encode(), seen, "no question on the terminal")
        os.write(master, (answer + "\n").encode())
        try:
            out, _ = proc.communicate(timeout=120)
        finally:
            while select.select([master], [], [], 0.2)[0]:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                seen += chunk
            os.close(master)
        return proc.returncode, seen.decode(errors="replace") + out.decode(errors="replace")

    def test_usage(self):
        plain = self.plain_image()
        for args, error in [(["burn-image"], "burn-image: the image is missing"),
                            (["burn-image", plain, plain], "burn-image takes one image, not"),
                            (["burn-image", self.dir / "missing.iso"], "no such file: "),
                            (["burn-image", plain, "--volume", "X"], "burn-image takes no option --volume"),
                            (["burn", self.src, "--overwrite"], "burn takes no option --overwrite")]:
            with self.subTest(args=[str(a) for a in args]):
                res = self.run_cli(*args)
                self.assertEqual(res.returncode, 2, res.stderr)
                self.assertIn(error, res.stderr.splitlines()[0])
        res = self.run_cli("burn-image", "--help")
        self.assertEqual(res.returncode, 0)
        self.assertIn("--overwrite", res.stdout)
        self.assertIn("burn-image", self.run_cli("--help").stdout)


    # The completion offers burn-image's own options, and files for its image.
    def test_completion(self):
        script = Path(__file__).resolve().parent.parent.parent / "data" / "pellwyn-cli.bash"
        (self.dir / "img.iso").write_bytes(b"")
        for words, offered in [(["burn-image", "--"], ["--quiet", "--help", "--recorder", "--finalize", "--verify", "--simulate",
                                                       "--overwrite"]),
                               (["burn-image", "im"], ["img.iso"])]:
            with self.subTest(words=words):
                line = "source %s; COMP_WORDS=(pellwyn-cli %s); COMP_CWORD=%d; _pellwyn_cli; " \
                       "printf '%%s\\n' \"${COMPREPLY[@]}\"" % (script, " ".join(words), len(words))
                res = subprocess.run(["bash", "-c", line], capture_output=True, text=True, cwd=self.dir)
                self.assertEqual(sorted(res.stdout.split()), sorted(offered), res.stderr)


class TestVerify(ImageCase):
    # --verify compares the medium's blocks with the image's: equal right after the burn.
    def test_verify_after_burn(self):
        hybrid = self.hybrid_image()
        res = self.run_cli("burn-image", hybrid, "--verify")
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertTrue(res.stdout.startswith("Verify OK"), res.stdout + res.stderr)

    # On a drive, blocks that cannot be read back are named with the file they hold.
    def test_unreadable_blocks_named(self):
        plain = self.plain_image()
        out = subprocess.run(["xorriso", "-indev", "stdio:%s" % plain, "-find", "/dir/b.bin", "-exec", "report_lba"],
                             capture_output=True, text=True, timeout=60).stdout
        lba = int(re.search(r"File data lba:\s*\d+\s*,\s*(\d+)", out).group(1))
        state = self.dir / "drive"
        state.mkdir()
        env = dict(self.env, LD_PRELOAD=VDRIVE, VDRIVE_STATE=str(state / "state"), VDRIVE_PROFILE="dvd+rw",
                   VDRIVE_FAULTS="read_error_at=%d-%d" % (lba + 5, lba + 9), PELLWYN_IMAGE_RECORDERS="")
        res = self.run_cli("burn-image", plain, "--verify", "-q", env=env)
        self.assertEqual(res.returncode, 1, res.stdout + res.stderr)
        self.assertEqual(res.stdout, "Verify ERROR\ncannot be read: blocks %d-%d (5): /dir/b.bin\n" % (lba + 5, lba + 9))


class TestChangingImage(ImageCase):
    # Guards against an image file that changed while it was written passing as burnt and
    # verified: libburn padded a file cut short with zeros, and the comparison read the
    # shorter file, "Verify OK" for a medium that holds neither image. The write is held
    # at a crawl (a second per WRITE) while the file changes, then let go; the burn fails
    # and says why, on one drive and on each of two.
    def test_image_changes_during_write(self):
        def cut(image):
            os.truncate(image, 10 * 1024 * 1024)

        def rewrite(image):
            # A block libburn has read already, and one it has not.
            with open(image, "r+b") as f:
                for at in (32 * 1024, 20 * 1024 * 1024):
                    f.seek(at)
                    f.write(os.urandom(4096))

        def replace(image):
            new = image.with_name("new.iso")
            shutil.copyfile(image, new)
            os.replace(new, image)

        rows = [
            ("cut short", cut, "Image file cut short during the write: %s", 1),
            ("rewritten in place", rewrite, "Image file changed during the write: %s", 1),
            ("replaced", replace, "Image file replaced during the write: %s", 1),
            ("cut short under two copies", cut, "Image file cut short during the write: %s", 2),
        ]
        (self.src / "big.bin").write_bytes(os.urandom(30 * 1024 * 1024))
        for n, (name, change, said, copies) in enumerate(rows):
            with self.subTest(change=name):
                image = self.mkisofs("big%d.iso" % n, "-V", "BIG")
                before = image.read_bytes()
                state, control, trace, env, recorders = self.dvd_plus_rw_drives("drives%d" % n, copies,
                                                                                 "write_delay_ms=1000")
                p = subprocess.Popen([CLI, "burn-image", str(image), "--verify", *recorders], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, env=env)
                seen = ""
                while "Writing data" not in seen:
                    line = p.stderr.readline()
                    if not line:
                        break
                    seen += line
                self.assertIn("Writing data", seen)
                # The image's first blocks are on the medium (a WRITE is done) before it changes.
                deadline = time.monotonic() + 120
                while not re.search(r"(?m)^2a ", trace.read_text(errors="replace") if trace.exists() else ""):
                    self.assertLess(time.monotonic(), deadline, "no WRITE reached the drive")
                    time.sleep(0.1)
                change(image)
                control.write_text("")
                out, err = p.communicate(timeout=300)
                self.assertEqual(p.returncode, 3, seen + err)
                self.assertNotIn("Verify OK", out)
                self.assertEqual(err.count(said % image), copies, err)
                if name == "replaced":
                    continue
                # The image announced is not on the medium, nor, rewritten, the file as it is
                # now. A file cut short may well be on it up to the cut: how far libburn
                # wrote before the short read ended the write depends on the machine's pace.
                after = image.read_bytes()
                for i in range(copies):
                    with open(state / ("state.img" if i == 0 else "state.sr%d.img" % i), "rb") as f:
                        medium = f.read(len(before))
                    self.assertNotEqual(medium, before, seen + err)
                    if change is rewrite:
                        self.assertNotEqual(medium[:len(after)], after, seen + err)


    def dvd_plus_rw_drives(self, name, copies, control_text):
        """copies virtual DVD+RW drives with a control file: their folder, control, trace,
        environment and --recorder arguments."""
        state = self.dir / name
        state.mkdir()
        control = state / "control"
        control.write_text(control_text)
        trace = state / "trace"
        env = dict(self.env, LD_PRELOAD=VDRIVE, VDRIVE_DRIVES=str(copies), VDRIVE_STATE=str(state / "state"),
                   VDRIVE_PROFILE="dvd+rw", VDRIVE_CONTROL=str(control), VDRIVE_TRACE=str(trace),
                   PELLWYN_IMAGE_RECORDERS="")
        recorders = [a for i in range(copies) for a in ("-r", "/dev/sr%d" % i)]
        return state, control, trace, env, recorders

    # Guards against the comparison after the write reading a file cut short meanwhile:
    # "Verify OK: all N blocks" of the shorter file. The tray's load is slowed, and the
    # file is cut once the tray opened after the write, before the comparison begins.
    def test_image_changes_before_comparison(self):
        (self.src / "big.bin").write_bytes(os.urandom(8 * 1024 * 1024))
        for copies in (1, 2):
            with self.subTest(copies=copies):
                image = self.mkisofs("cmp%d.iso" % copies, "-V", "BIG")
                state, control, trace, env, recorders = self.dvd_plus_rw_drives("cmp%d" % copies, copies,
                                                                                 "load_delay_s=3")
                p = subprocess.Popen([CLI, "burn-image", str(image), "--verify", *recorders], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, env=env)
                deadline = time.monotonic() + 120
                while not re.search(r"(?m)^1b 00 00 00 02 ", trace.read_text(errors="replace") if trace.exists() else ""):
                    self.assertLess(time.monotonic(), deadline, "the tray never opened")
                    time.sleep(0.05)
                os.truncate(image, 2 * 1024 * 1024)
                out, err = p.communicate(timeout=300)
                self.assertEqual(p.returncode, 3, out + err)
                self.assertNotIn("Verify OK", out)
                self.assertEqual(err.count("Image file changed during the verification: %s" % image), copies, err)


# Every medium of the virtual recorder, from blank, and what a second image meets there.
SEQUENTIAL = {"cd-r", "cd-rw", "dvd-r", "dvd-rw", "dvd+r", "bd-r"}
ERASABLE = {"cd-rw", "dvd-rw"}
MEDIA = ["cd-r", "cd-rw", "dvd-r", "dvd-rw", "dvd+r", "dvd+rw", "dvd-rw-ro", "bd-r", "bd-re"]


class TestMedium(ImageCase):
    def test_burn_on_medium(self):
        medium = os.environ.get("PELLWYN_BURN_IMAGE_MEDIUM", "dvd+rw")
        self.assertIn(medium, MEDIA)
        state = self.dir / "drive"
        state.mkdir()
        env = dict(self.env, LD_PRELOAD=VDRIVE, VDRIVE_STATE=str(state / "state"), VDRIVE_PROFILE=medium,
                   PELLWYN_IMAGE_RECORDERS="")
        hybrid, plain = self.hybrid_image(), self.plain_image()
        res = self.run_cli("burn-image", hybrid, "-r", "/dev/sr0", "-q", env=env)
        self.assertEqual((res.returncode, res.stdout), (0, "Burn complete\n"), res.stderr)
        image = hybrid.read_bytes()
        with open(state / "state.img", "rb") as f:
            self.assertEqual(f.read(len(image)), image)
        self.assert_xorriso_reads("/dev/sr0", env=env, catalog=True)
        # A second image: refused on sequential media, asked about on overwriteable ones.
        res = self.run_cli("burn-image", plain, "-r", "/dev/sr0", "-q", env=env)
        self.assertEqual(res.returncode, 3, res.stderr)
        if medium in SEQUENTIAL:
            # An image is a whole volume: the write closes the medium behind it.
            if medium in ERASABLE:
                self.assertRegex(res.stderr, r"pellwyn-cli: The medium in /dev/sr0 \([^)]+\) holds 1 session of \d+ "
                                 r"blocks \([\d.]+ MB\) and is closed: an image needs a blank medium or an overwriteable one")
            else:
                self.assertRegex(res.stderr, r"pellwyn-cli: The medium in /dev/sr0 \([^)]+\) is closed: a write-once disc "
                                 r"takes nothing more once it is closed\.")
        else:
            self.assertRegex(res.stderr, r"pellwyn-cli: The medium in /dev/sr0 \([^)]+\) holds .*volume \"HYBRID\"\. "
                             r"Burning the image overwrites all of it\. Overwrite it\? Use --overwrite to overwrite it\.")
            res = self.run_cli("burn-image", plain, "-r", "/dev/sr0", "-q", "--overwrite", env=env)
            self.assertEqual(res.returncode, 0, res.stderr)
            with open(state / "state.img", "rb") as f:
                self.assertEqual(f.read(len(plain.read_bytes())), plain.read_bytes())
            return
        with open(state / "state.img", "rb") as f:
            self.assertEqual(f.read(len(image)), image, "the refused image changed the medium")

    # An image larger than the medium is refused before a block is written.
    def test_too_large(self):
        state = self.dir / "drive"
        state.mkdir()
        plain = self.plain_image()
        blocks = len(padded(plain.read_bytes())) // 2048
        env = dict(self.env, LD_PRELOAD=VDRIVE, VDRIVE_STATE=str(state / "state"), VDRIVE_PROFILE="dvd-r",
                   VDRIVE_CAPACITY=str(blocks - 1), PELLWYN_IMAGE_RECORDERS="")
        res = self.run_cli("burn-image", plain, "-q", env=env)
        self.assertEqual(res.returncode, 3, res.stderr)
        self.assertRegex(res.stderr, r"The image needs %d blocks but the medium has only \d+ free" % blocks)
        res = self.run_cli("recorders", env=env)
        self.assertIn("\tblank\t", res.stdout)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--vdrive")
    args, rest = parser.parse_known_args()
    CLI = args.cli
    VDRIVE = args.vdrive
    result = unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun == 0:
        sys.exit("no case ran: %s selects none" % " ".join(rest))
    if result.skipped:
        # ctest's SKIP_RETURN_CODE: a case skipped for want of a tool is no pass.
        print("%d case(s) could not run here (skipped above): the entry is skipped, not passed" % len(result.skipped),
              file=sys.stderr)
        sys.exit(77)
