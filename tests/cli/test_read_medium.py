#!/usr/bin/python3
"""save-image, scan and copy run as processes on image recorders and the virtual recorder.

What they read is held against the blocks the virtual recorder keeps (state.img beside
its state file) and the files against xorriso's report of where they lie.
Usage: test_read_medium.py --cli PATH --vdrive LIBRARY [unittest arguments: class names]
"""

import argparse
import os
import re
import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import test_cli  # noqa: E402
from test_cli import CliCase, sessions, xorriso  # noqa: E402

# Every medium of the virtual recorder that takes a write, and the image recorder.
MEDIA = ["image", "dvd+rw", "dvd+rw-unformatted", "dvd-r", "dvd+r", "cd-r", "cd-rw", "dvd-rw", "dvd-rw-ro", "bd-re",
         "bd-re-unformatted", "bd-r"]
# Those with a table of contents: readers of the disc take its newest session from it.
SEQUENTIAL = {"dvd-r", "dvd+r", "cd-r", "cd-rw", "dvd-rw", "bd-r"}
UDFREAD = None
B = 2048


def block(data, b):
    return bytes(data[b * B:(b + 1) * B])


def le32(data, at):
    return int.from_bytes(data[at:at + 4], "little")


def udf_tag(data, ident, location):
    return (le32(data, 0) & 0xffff == ident and le32(data, 12) == location
            and (sum(data[0:4]) + sum(data[5:16])) & 0xff == data[4])


def moved(descriptor, location):
    """A UDF descriptor recorded for another location: its tag's location and checksum."""
    d = bytearray(descriptor)
    d[12:16] = location.to_bytes(4, "little")
    d[4] = (sum(d[0:4]) + sum(d[5:16])) & 0xff
    return bytes(d)


def newest_session(indev, env):
    starts = re.findall(r"^ISO session\s*:\s*\d+\s*,\s*(\d+)", xorriso(indev, "-toc", env=env), re.M)
    return int(starts[-1])


def led_to_newest(medium, start):
    """The medium's blocks as an image of it leads readers to the session at start: block
    0's descriptors and what follows them are the session's own (volume sizes counted
    from block 0), but for the blocks it leaves zero; the first session's Anchor at 256
    and its file set at the partition's start are the session's own, moved there."""
    out = bytearray(medium)
    head = bytearray(medium[start * B:(start + 32) * B])
    size = start + le32(head, 16 * B + 80)
    b = 16
    while head[b * B + 1:b * B + 6] == b"CD001" and head[b * B] != 255:
        if head[b * B] in (1, 2):
            head[b * B + 80:b * B + 88] = size.to_bytes(4, "little") + size.to_bytes(4, "big")
        b += 1
    recognition = 16
    while block(head, recognition)[1:6] == b"CD001" and head[recognition * B] != 255:
        recognition += 1
    for b in range(32):
        if b <= recognition or any(block(head, b)):
            out[b * B:(b + 1) * B] = block(head, b)
    anchor = block(medium, start + 256)
    if not udf_tag(anchor, 2, start + 256):
        return bytes(out)
    if udf_tag(block(medium, 256), 2, 256):
        out[256 * B:257 * B] = moved(anchor, 256)
    main = le32(anchor, 20)
    descriptors = [block(medium, b) for b in range(main, main + 16)]
    partition = next(le32(d, 188) for i, d in enumerate(descriptors) if udf_tag(d, 5, main + i))
    file_set = next(le32(d, 252) for i, d in enumerate(descriptors) if udf_tag(d, 6, main + i))
    if udf_tag(block(medium, partition), 256, 0):
        for i in range(2):
            out[(partition + i) * B:(partition + i + 1) * B] = moved(block(medium, partition + file_set + i), i)
    return bytes(out)


class ReadCase(CliCase):
    def drive(self, profile, faults=""):
        """The environment of a process that sees the virtual recorder with a medium of profile."""
        if not test_cli.VDRIVE:
            self.skipTest("no virtual recorder library given")
        state = self.dir / "drive"
        state.mkdir(exist_ok=True)
        self.state = state
        return dict(self.env, LD_PRELOAD=test_cli.VDRIVE, VDRIVE_STATE=str(state / "state"), VDRIVE_PROFILE=profile,
                    VDRIVE_CONTROL=str(state / "control"), VDRIVE_FAULTS=faults, PELLWYN_IMAGE_RECORDERS="")

    def medium_blocks(self, env):
        """What the medium holds: the virtual recorder's blocks, or the image recorder's file."""
        path = self.image if env.get("LD_PRELOAD") is None else self.state / "state.img"
        return path.read_bytes()

    def burn(self, env, *folders):
        for i, files in enumerate(folders):
            res = self.run_cli("burn", self.folder("src%d" % i, files), "-q", env=env, timeout=300)
            self.assertEqual((res.returncode, res.stdout), (0, "Burn complete\n"), res.stderr)

    def assert_same_blocks(self, saved, medium):
        """The saved image is the medium's recorded area: its blocks, and zeros where it never wrote."""
        self.assertEqual(len(saved) % 2048, 0)
        self.assertGreaterEqual(len(saved), 2048 * 17)
        padded = medium[:len(saved)] + bytes(max(0, len(saved) - len(medium)))
        # The recorded area ends where the recorder's data ends, but for the zeros a medium
        # written in whole clusters (DVD-RW's 32 KiB) pads its last write with.
        self.assertEqual(medium[len(saved):].count(0), len(medium[len(saved):]), "data beyond the recorded area")
        self.assertLess(len(medium) - len(saved), 32 * 2048, "not the length of the recorded area")
        self.assertTrue(saved == padded, "the saved image differs from the medium's blocks")

    def assert_newest_tree(self, image, files, udf=True):
        """Readers of the image that are not ours see the newest session's files."""
        listings = {"xorriso": xorriso("stdio:%s" % image, "-find", "/", "-type", "f", env=self.env)}
        res = subprocess.run(["7z", "l", "-slt", str(image)], capture_output=True, text=True, timeout=120)
        listings["7z"] = "\n".join("/" + line[7:] for line in res.stdout.splitlines() if line.startswith("Path = "))
        if udf:
            res = subprocess.run(["/usr/bin/python3", str(Path(__file__).resolve().parent.parent / "support" /
                                                         "pycdlib_udf.py"), str(image)], capture_output=True, text=True)
            listings["pycdlib"] = res.stdout + res.stderr
            if UDFREAD:
                listings["libudfread"] = subprocess.run([UDFREAD, str(image)], capture_output=True, text=True).stdout
        for reader, listing in listings.items():
            for f in files:
                self.assertRegex(listing, r"(?m)^.*%s\b" % re.escape(f), "%s does not see %s" % (reader, f))


class TestSaveImage(ReadCase):
    # Each medium, written with two sessions, saved whole: the recorded area as the
    # recorder holds it, read by scan alike, and checked by its MD5 sums as the disc is.
    def test_every_medium(self):
        media = os.environ.get("PELLWYN_READ_MEDIA", " ".join(MEDIA)).split()
        for medium in media:
            with self.subTest(medium=medium):
                # A fresh folder and drive for each.
                self.tearDown()
                self.setUp()
                self.save_medium(medium)

    def save_medium(self, medium):
        env = self.env if medium == "image" else self.drive(medium)
        self.burn(env, {"a.txt": "alpha", "dir/b.bin": os.urandom(300000)}, {"c.bin": os.urandom(70000)})
        indev = "stdio:%s" % self.image if medium.startswith("image") else "/dev/sr0"
        self.assertEqual(sessions(indev, env=env), 2)
        out = self.dir / "saved.iso"
        res = self.run_cli("save-image", out, "-q", env=env, timeout=300)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        blocks = len(out.read_bytes()) // 2048
        self.assertEqual(res.stdout, "Image saved whole: %s (%d blocks)\n" % (out, blocks))
        medium_blocks = self.medium_blocks(env)
        if medium in SEQUENTIAL:
            # A file has no table of contents: its first session's head leads to the newest.
            led = led_to_newest(medium_blocks, newest_session(indev, env))
            self.assertNotEqual(led, medium_blocks)
            medium_blocks = led
        self.assert_same_blocks(out.read_bytes(), medium_blocks)
        res = self.run_cli("scan", "-q", env=env, timeout=300)
        self.assertEqual((res.returncode, res.stdout), (0, "All %d blocks read\n" % blocks), res.stderr)
        self.assert_newest_tree(out, ["/a.txt", "/c.bin", "/dir/b.bin"])
        # The saved image passes the check as the disc does, through an image recorder on it.
        on_disc = self.run_cli("check", "-q", env=env, timeout=300)
        on_file = self.run_cli("check", "-q", env=dict(self.env, PELLWYN_IMAGE_RECORDERS=str(out)), timeout=300)
        self.assertEqual((on_disc.returncode, on_disc.stdout), (0, "All checksums match: 3 files and the session\n"),
                         on_disc.stderr)
        self.assertEqual((on_file.returncode, on_file.stdout), (on_disc.returncode, on_disc.stdout), on_file.stderr)
        # A saved image is never written over, nor a link followed.
        res = self.run_cli("save-image", out, "-q", env=env)
        self.assertEqual(res.returncode, 3)
        self.assertIn("exists already", res.stderr)


class TestSaveForeign(ReadCase):
    # A disc of two sessions another program wrote: the saved image leads its readers to
    # the second session as the disc's table of contents does.
    def test_foreign_disc(self):
        env = self.drive("dvd-r")
        for name, files in (("A", {"one.txt": "one"}), ("B", {"two.txt": "two", "sub/three.bin": os.urandom(50000)})):
            folder = self.folder(name, files)
            res = subprocess.run(["xorriso", "-dev", "/dev/sr0", "-map", str(folder), "/" + name, "-commit"],
                                 capture_output=True, text=True, env=env, timeout=300)
            self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual(sessions("/dev/sr0", env=env), 2)
        on_disc = re.findall(r"^'(.*)'$", xorriso("/dev/sr0", "-find", "/", "-type", "f", env=env), re.M)
        self.assertIn("/B/two.txt", on_disc)
        out = self.dir / "saved.iso"
        res = self.run_cli("save-image", out, "-q", env=env, timeout=300)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        medium = self.medium_blocks(env)
        led = led_to_newest(medium, newest_session("/dev/sr0", env))
        self.assertNotEqual(led, medium)
        self.assert_same_blocks(out.read_bytes(), led)
        self.assert_newest_tree(out, on_disc, udf=False)
        on_file = re.findall(r"^'(.*)'$", xorriso("stdio:%s" % out, "-find", "/", "-type", "f", env=self.env), re.M)
        self.assertEqual(sorted(on_file), sorted(on_disc))
        checked = self.run_cli("check", "-q", env=env, timeout=300)
        on_file = self.run_cli("check", "-q", env=dict(self.env, PELLWYN_IMAGE_RECORDERS=str(out)), timeout=300)
        self.assertEqual((on_file.returncode, on_file.stdout), (checked.returncode, checked.stdout), on_file.stderr)

    # Our session, then another program's without sums: the saved image says so to check
    # as the disc does, and leads UDF readers to no stale tree of the first session.
    def test_ours_then_foreign(self):
        env = self.drive("dvd-r")
        self.burn(env, {"one.txt": "one"})
        folder = self.folder("B", {"two.txt": "two"})
        res = subprocess.run(["xorriso", "-dev", "/dev/sr0", "-map", str(folder), "/B", "-commit"],
                             capture_output=True, text=True, env=env, timeout=300)
        self.assertEqual(res.returncode, 0, res.stderr)
        on_disc = re.findall(r"^'(.*)'$", xorriso("/dev/sr0", "-find", "/", "-type", "f", env=env), re.M)
        self.assertEqual(sorted(on_disc), ["/B/two.txt", "/one.txt"])
        out = self.dir / "saved.iso"
        res = self.run_cli("save-image", out, "-q", env=env, timeout=300)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assert_newest_tree(out, on_disc, udf=False)
        checked = self.run_cli("check", "-q", env=env, timeout=300)
        on_file = self.run_cli("check", "-q", env=dict(self.env, PELLWYN_IMAGE_RECORDERS=str(out)), timeout=300)
        self.assertEqual((checked.returncode, on_file.returncode), (3, 3), checked.stderr + on_file.stderr)
        self.assertIn("carries no MD5 checksums", checked.stderr)
        self.assertIn("carries no MD5 checksums", on_file.stderr)


def report_lines(image, env):
    """What xorriso reports of an image's boot entries and partition tables."""
    out = xorriso("stdio:%s" % image, "-report_el_torito", "plain", "-report_system_area", "plain", env=env)
    return [line for line in out.splitlines()
            if re.match(r"(El Torito|MBR|GPT|System area|ISO image size|Boot record)", line)]


class TestSaveWhole(ReadCase):
    # Images that hold more than their ISO 9660 volume: a hybrid image whose UEFI boot
    # entry points into an EFI partition appended after the volume (MBR, and GPT as
    # Ubuntu's images have it), and a UDF-only image. Written as they are, saved and
    # copied, they keep every block they use.
    def make_images(self):
        tree = self.folder("boot-tree", {"readme.txt": "hello", "boot/eltorito.img": os.urandom(4096)})
        efi = self.dir / "efi.img"
        efi.write_bytes(os.urandom(1088 * 1024))
        images = {}
        for name, table in (("mbr", ["-append_partition", "2", "0xef", str(efi)]),
                            ("gpt", ["-appended_part_as_gpt", "-append_partition", "2",
                                     "28732ac11ff8d211ba4b00a0c93ec93b", str(efi)])):
            images[name] = self.dir / ("%s.iso" % name)
            res = subprocess.run(["xorriso", "-as", "mkisofs", "-o", str(images[name]), "-V", name.upper(), "-R", "-J",
                                  "-b", "boot/eltorito.img", "-no-emul-boot", "-boot-load-size", "4", *table,
                                  "-eltorito-alt-boot", "-e", "--interval:appended_partition_2:all::",
                                  "-no-emul-boot", str(tree)], capture_output=True, text=True, timeout=120)
            self.assertEqual(res.returncode, 0, res.stderr)
            self.assertIn("UEFI", "\n".join(report_lines(images[name], self.env)))
        # The UEFI entry's blocks known from the boot catalog alone: no partition entry for them.
        images["catalog"] = self.dir / "catalog.iso"
        data = bytearray(images["mbr"].read_bytes())
        data[446 + 16:446 + 32] = bytes(16)
        images["catalog"].write_bytes(bytes(data))
        self.assertNotIn("0xef", "\n".join(report_lines(images["catalog"], self.env)))
        images["udf"] = self.dir / "udf.img"
        res = subprocess.run(["mkudffs", "--media-type=hd", "--blocksize=2048", "--label=UDFONLY",
                              str(images["udf"]), "600"], capture_output=True, text=True, timeout=120)
        if res.returncode != 0:
            self.skipTest("mkudffs cannot make an image: " + res.stderr)
        return images

    def assert_holds(self, saved, source, what):
        """saved is the source image's blocks up to its last one in use: nothing it holds
        beyond saved's end but zeros."""
        self.assertEqual(saved, source[:len(saved)], "%s differs from the image" % what)
        rest = source[len(saved):]
        self.assertEqual(rest.count(0), len(rest), "%s leaves out blocks the image uses" % what)

    def test_hybrid_and_udf_images(self):
        # The image recorders' UDF-only row is left out: such a file is no recorder yet.
        for medium, kind in (("image", "mbr"), ("image", "gpt"), ("image", "catalog"), ("dvd+rw", "mbr"),
                             ("dvd+rw", "gpt"), ("dvd+rw", "catalog"),
                             ("dvd+rw", "udf"), ("bd-re", "mbr"), ("bd-re", "udf")):
            with self.subTest(medium=medium, kind=kind):
                self.tearDown()
                self.setUp()
                self.save_and_copy(medium, self.make_images()[kind], kind)

    def save_and_copy(self, medium, image, kind):
        env = self.env if medium == "image" else self.drive(medium)
        res = self.run_cli("burn-image", image, "-q", env=env, timeout=300)
        self.assertEqual((res.returncode, res.stdout), (0, "Burn complete\n"), res.stderr)
        source = image.read_bytes()
        out = self.dir / "saved.iso"
        res = self.run_cli("save-image", out, "-q", env=env, timeout=300)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        saved = out.read_bytes()
        self.assertEqual(res.stdout, "Image saved whole: %s (%d blocks)\n" % (out, len(saved) // 2048))
        self.assert_holds(saved, source, "the saved image")
        if medium == "image":
            # An image file holds all it is, the maker's padding after the partition too.
            self.assertTrue(saved == source + bytes(-len(source) % 2048), "the saved image is not the image file")
        if kind != "udf":
            # Its boot entries and partitions, as xorriso reads them.
            self.assertEqual(report_lines(out, self.env), report_lines(image, self.env))
        else:
            res = subprocess.run(["udfinfo", str(out)], capture_output=True, text=True)
            self.assertIn("label=UDFONLY", res.stdout, res.stderr)
        if medium == "image":
            return
        # The copy to an image recorder, compared with the source's blocks.
        target = self.dir / "copy.iso"
        res = self.run_cli("copy", "--from", "/dev/sr0", "--to", target, "--verify", "-q",
                           env=dict(env, PELLWYN_IMAGE_RECORDERS="%s@dvd" % target), timeout=300)
        self.assertEqual((res.returncode, res.stdout), (0, "Copy verified: its blocks equal the source's\n"),
                         res.stderr)
        self.assert_holds(target.read_bytes(), source, "the copy")


class TestAppendOnHybrid(ReadCase):
    # A folder added to an image that keeps a partition after its ISO 9660 volume: the
    # new session starts after the partition, which keeps its bytes; an image that boots
    # through El Torito is refused with nothing changed, and still boots as it did.
    def make_image(self, kind):
        tree = self.folder("image-tree", {"readme.txt": "hello", "boot/eltorito.img": os.urandom(4096)})
        self.efi = os.urandom(1088 * 1024)
        (self.dir / "efi.img").write_bytes(self.efi)
        boot = {"plain": [],
                "el torito": ["-b", "boot/eltorito.img", "-no-emul-boot", "-boot-load-size", "4"],
                "uefi": ["-b", "boot/eltorito.img", "-no-emul-boot", "-boot-load-size", "4", "-eltorito-alt-boot",
                         "-e", "--interval:appended_partition_2:all::", "-no-emul-boot"]}[kind]
        image = self.dir / "hybrid.iso"
        res = subprocess.run(["xorriso", "-as", "mkisofs", "-o", str(image), "-V", "HYB", "-R", "-J",
                              "-append_partition", "2", "0xef", str(self.dir / "efi.img"), *boot, str(tree)],
                             capture_output=True, text=True, timeout=120)
        self.assertEqual(res.returncode, 0, res.stderr)
        return image

    def efi_at(self, data):
        """The EFI partition's bytes where the MBR of data puts partition 2."""
        start = le32(data, 446 + 16 + 8) * 512
        return bytes(data[start:start + len(self.efi)])

    def test_append(self):
        # An image recorder of 800 blocks holds the image (740) and would take the session
        # (376) after its volume, not after its partition.
        for medium, kind in (("image", "plain"), ("image@1600K", "plain"), ("image", "el torito"), ("image", "uefi"),
                             ("dvd+rw", "plain"), ("dvd+rw", "uefi"), ("bd-re", "plain")):
            with self.subTest(medium=medium, kind=kind):
                self.tearDown()
                self.setUp()
                self.append(medium, kind)

    def append(self, medium, kind):
        small = medium.startswith("image@")
        if small:
            self.env["PELLWYN_IMAGE_RECORDERS"] = "%s@%s" % (self.image, medium.split("@")[1])
        env = self.env if medium.startswith("image") else self.drive(medium)
        indev = "stdio:%s" % self.image if medium.startswith("image") else "/dev/sr0"
        image = self.make_image(kind)
        res = self.run_cli("burn-image", image, "-q", env=env, timeout=300)
        self.assertEqual((res.returncode, res.stdout), (0, "Burn complete\n"), res.stderr)
        before = self.medium_blocks(env)
        reported = report_lines(image, self.env)
        res = self.run_cli("burn", self.folder("add", {"new.txt": "new", "n.bin": os.urandom(100000)}), "-q",
                           env=env, timeout=300)
        after = self.medium_blocks(env)
        if small:
            # Free space counts from where the session would go: after the partition.
            self.assertEqual(res.returncode, 3, res.stdout + res.stderr)
            self.assertRegex(res.stderr, r"The image needs \d+ sectors but the medium has only 192 free")
            listed = self.run_cli("recorders", env=env).stdout
            self.assertRegex(listed, r"\tappendable\t384(\.00)? KB\n", listed)
            self.assertTrue(after == before, "the refused append changed the medium")
            return
        if kind != "plain":
            self.assertEqual(res.returncode, 3, res.stdout + res.stderr)
            self.assertIn("bootable image (El Torito)", res.stderr)
            self.assertTrue(after == before, "the refused append changed the medium")
            res = subprocess.run(["xorriso", "-indev", indev, "-report_el_torito", "plain"], capture_output=True,
                                 text=True, env=env, timeout=120)
            self.assertIn("El Torito boot img :   1  BIOS", res.stdout + res.stderr)
            if kind == "uefi":
                self.assertIn("El Torito boot img :   2  UEFI", res.stdout + res.stderr)
            self.assertEqual(self.efi_at(after), self.efi)
            return
        self.assertEqual((res.returncode, res.stdout), (0, "Burn complete\n"), res.stderr)
        # The partition keeps its place in the MBR and every byte.
        self.assertEqual(self.efi_at(after), self.efi)
        partitions = [line for line in reported if "0xef" in line]
        self.assertEqual(len(partitions), 1, reported)
        out = xorriso(indev, "-report_system_area", "plain", "-find", "/", "-type", "f", env=env)
        self.assertIn(partitions[0], out)
        for f in ("/readme.txt", "/boot/eltorito.img", "/new.txt", "/n.bin"):
            self.assertIn("'%s'" % f, out)
        res = self.run_cli("check", "-q", env=env, timeout=300)
        self.assertEqual((res.returncode, res.stdout), (0, "All checksums match: 2 files and the session\n"),
                         res.stderr)


class TestReadErrors(ReadCase):
    # Blocks the drive cannot read: reported with the files that lie there, zeros in the
    # saved image, exit 1; a block that a retry reads is no loss.
    def setUp(self):
        super().setUp()
        self.big = os.urandom(400000)
        self.env_dvd = self.drive("dvd-r")
        self.burn(self.env_dvd, {"small.txt": "small", "big.bin": self.big})
        self.first = self.lba_on_drive("/big.bin")

    def lba_on_drive(self, path):
        out = xorriso("/dev/sr0", "-find", path, "-exec", "report_lba", env=self.env_dvd)
        m = re.search(r"File data lba:\s*\d+\s*,\s*(\d+)", out)
        self.assertTrue(m, out)
        return int(m.group(1))

    def test_unreadable_range(self):
        # Without retries too, a failed read is narrowed to the blocks that fail: the rest
        # of its 32 blocks are read and kept.
        a, b = self.first + 10, self.first + 12
        env = dict(self.env_dvd, VDRIVE_FAULTS="read_error_at=%d-%d" % (a, b))
        line = "unreadable: blocks %d-%d (3 blocks): /big.bin\n" % (a, b)
        for retries in ("0", "1"):
            with self.subTest(retries=retries):
                out = self.dir / ("saved%s.iso" % retries)
                res = self.run_cli("save-image", out, "-q", "--retries", retries, env=env, timeout=300)
                self.assertEqual(res.returncode, 1, res.stderr)
                blocks = len(out.read_bytes()) // 2048
                self.assertEqual(res.stdout, line + "Image saved with 3 unreadable blocks as zeros: %s (%d blocks)\n"
                                 % (out, blocks))
                medium = bytearray(self.medium_blocks(env))
                medium[a * 2048:(b + 1) * 2048] = bytes(3 * 2048)
                self.assert_same_blocks(out.read_bytes(), bytes(medium))
                res = self.run_cli("scan", "-q", "--retries", retries, env=env, timeout=300)
                self.assertEqual((res.returncode, res.stdout), (1, line + "3 of %d blocks cannot be read\n" % blocks),
                                 res.stderr)

    def test_transient_error(self):
        # The drive fails the first reads of the block only: a read of it alone after the
        # failed one, or a retry, reads it. (failures, --retries, read whole)
        for times, retries, whole in ((1, None, True), (1, "0", True), (2, "0", False), (2, "1", True)):
            with self.subTest(failures=times, retries=retries):
                faults = "read_error_at=%d-%d,read_error_times=%d" % (self.first, self.first, times)
                env = dict(self.env_dvd, VDRIVE_FAULTS=faults)
                out = self.dir / ("saved%d%s.iso" % (times, retries))
                res = self.run_cli("save-image", out, "-q", *(["--retries", retries] if retries else []), env=env,
                                   timeout=300)
                if whole:
                    self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
                    self.assert_same_blocks(out.read_bytes(), self.medium_blocks(env))
                else:
                    self.assertEqual(res.returncode, 1, res.stdout + res.stderr)
                    self.assertIn("unreadable: blocks %d-%d (1 block): /big.bin\n" % (self.first, self.first), res.stdout)
                    self.assertIn("Image saved with 1 unreadable block as zeros", res.stdout)


class TestSaveKilled(ReadCase):
    # The saved image takes its name only once it is whole: a save killed while it reads
    # leaves no file of that name. The name is never an existing file nor a link.
    def test_killed(self):
        env = self.drive("dvd-r")
        self.burn(env, {"a.txt": "alpha", "big.bin": os.urandom(3 * 1024 * 1024)})
        folder = self.dir / "out"
        folder.mkdir()
        out = folder / "saved.iso"
        slow = dict(env, VDRIVE_FAULTS="read_delay_ms=40")
        proc = subprocess.Popen([test_cli.CLI, "save-image", str(out), "-q"], env=slow, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        try:
            # Killed once part of the medium is on the disk, whatever its name.
            while not any(f.stat().st_size > 0 for f in folder.iterdir()):
                self.assertIsNone(proc.poll(), "the save ended before it was killed")
                time.sleep(0.05)
        finally:
            proc.kill()
            proc.communicate()
        self.assertFalse(out.exists(), "the part read lies under the saved image's name")
        # Whole: the name, and nothing beside it.
        for f in folder.iterdir():
            f.unlink()
        res = self.run_cli("save-image", out, "-q", env=env, timeout=300)
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual([f.name for f in folder.iterdir()], ["saved.iso"])
        self.assert_same_blocks(out.read_bytes(), self.medium_blocks(env))
        # An existing name, a link to a missing file included, is refused and left as it is.
        target = self.dir / "missing.iso"
        link = folder / "link.iso"
        link.symlink_to(target)
        for name, path in (("file", out), ("dangling link", link)):
            with self.subTest(name=name):
                before = os.readlink(path) if path.is_symlink() else path.read_bytes()
                res = self.run_cli("save-image", path, "-q", env=env, timeout=300)
                self.assertEqual(res.returncode, 3, res.stdout + res.stderr)
                self.assertIn("exists already", res.stderr)
                self.assertEqual(os.readlink(path) if path.is_symlink() else path.read_bytes(), before)
                self.assertFalse(target.exists())
                self.assertEqual(sorted(f.name for f in folder.iterdir()), ["link.iso", "saved.iso"])


class TestScan(ReadCase):
    # The readability scan on an image recorder; what it refuses, and its usage.
    def test_scan(self):
        res = self.run_cli("scan")
        self.assertEqual(res.returncode, 3)
        self.assertIn("is blank", res.stderr)
        self.burn(self.env, {"a.txt": "alpha"})
        res = self.run_cli("scan", "-q")
        blocks = len(self.image.read_bytes()) // 2048
        self.assertEqual((res.returncode, res.stdout), (0, "All %d blocks read\n" % blocks), res.stderr)
        for args in (["scan", "--retries", "x"], ["scan", "extra"], ["save-image"], ["copy"], ["scan", "--to", "1"]):
            with self.subTest(args=args):
                res = self.run_cli(*args)
                self.assertEqual(res.returncode, 2, res.stderr)
        # A failed save leaves no file behind.
        self.image.write_bytes(b"")
        res = self.run_cli("save-image", self.dir / "none.iso")
        self.assertEqual(res.returncode, 3)
        self.assertFalse((self.dir / "none.iso").exists())


class TestCopy(ReadCase):
    # A DVD-R copied to a BD-RE in the same drive: the tray opens, the discs are swapped
    # (the control file), Enter closes the tray, and the copy is verified.
    def test_one_drive(self):
        env = self.drive("dvd-r")
        self.burn(env, {"a.txt": "alpha", "b.bin": os.urandom(200000)})
        source = self.medium_blocks(env)
        proc = subprocess.Popen([test_cli.CLI, "copy", "--to", "1", "--verify"], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        err = ""
        while "waiting for it" not in err:
            line = proc.stderr.readline()
            self.assertTrue(line, "the copy ended before it waited: " + err)
            err += line
        (self.state / "control").write_text("medium=bd-re\n")
        proc.stdin.write("\n")
        proc.stdin.flush()
        out, rest = proc.communicate(timeout=300)
        self.assertEqual((proc.returncode, out), (0, "Copy verified: its blocks equal the source's\n"), err + rest)
        copied = self.medium_blocks(env)
        self.assertEqual(copied[:len(source)], source)
        res = subprocess.run(["xorriso", "-indev", "/dev/sr0", "-toc"], capture_output=True, text=True, env=env)
        self.assertIn("BD-RE", res.stdout + res.stderr)

    # From the virtual drive to an image recorder: two recorders, no wait; the target
    # file is the source's blocks, as cmp sees them.
    def test_two_recorders(self):
        env = self.drive("dvd+r")
        env["PELLWYN_IMAGE_RECORDERS"] = "%s@dvd" % self.image
        self.burn(env, {"a.txt": "alpha", "b.bin": os.urandom(200000)})
        saved = self.dir / "saved.iso"
        self.assertEqual(self.run_cli("save-image", saved, "-q", env=env).returncode, 0)
        res = subprocess.run(
            [test_cli.CLI, "copy", "--from", "/dev/sr0", "--to", str(self.image)], capture_output=True, text=True,
            env=env, stdin=subprocess.DEVNULL, timeout=300)
        self.assertEqual((res.returncode, res.stdout), (0, "Burn complete\n"), res.stderr)
        self.assertEqual(subprocess.run(["cmp", str(saved), str(self.image)]).returncode, 0)
        self.assertEqual(list((self.dir / "tmp").iterdir()), [], "the temporary image stayed")


    # A target whose blank medium cannot take the source is refused before the source
    # is read: no READ of the medium's data in the drive's trace, nothing written.
    def test_target_too_small(self):
        env = self.drive("dvd-r")
        env["PELLWYN_IMAGE_RECORDERS"] = "%s@1M" % self.image
        self.burn(env, {"a.txt": "alpha", "b.bin": os.urandom(3 * 1024 * 1024)})
        trace = self.state / "trace"
        env["VDRIVE_TRACE"] = str(trace)
        res = subprocess.run([test_cli.CLI, "copy", "--from", "/dev/sr0", "--to", str(self.image)],
                             capture_output=True, text=True, env=env, stdin=subprocess.DEVNULL, timeout=300)
        self.assertEqual((res.returncode, res.stdout), (3, ""), res.stderr)
        self.assertRegex(res.stderr, r"(?m)^pellwyn-cli: %s: Not enough free space on this medium: the image takes "
                         r"\d+ blocks, the medium has \d+ free$" % re.escape(str(self.image)))
        # READ(10): its block address in bytes 2-5, its count in 7-8. What the drive and the
        # tree need may be read; the file's data may not.
        m = re.search(r"File data lba:\s*\d+\s*,\s*(\d+)\s*,\s*(\d+)",
                      xorriso("/dev/sr0", "-find", "/b.bin", "-exec", "report_lba", env=self.drive("dvd-r")))
        self.assertTrue(m)
        first, count = int(m.group(1)), int(m.group(2))
        reads = [l.split() for l in trace.read_text().splitlines() if l.startswith("28 ")]
        self.assertTrue(reads, "the trace holds no READ")
        for r in reads:
            at, n = int("".join(r[2:6]), 16), int("".join(r[7:9]), 16)
            self.assertFalse(at < first + count and first < at + n, "the source's file was read: %s" % " ".join(r))
        self.assertFalse(self.image.exists())
        self.assertEqual(list((self.dir / "tmp").iterdir()), [], "the temporary image stayed")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--vdrive")
    parser.add_argument("--udfread")
    args, rest = parser.parse_known_args()
    UDFREAD = args.udfread
    test_cli.CLI = args.cli
    test_cli.VDRIVE = args.vdrive
    test_cli.exit_as_entry(rest)
