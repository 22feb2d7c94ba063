#!/usr/bin/python3
"""Checks the file types the desktop offers Pellwyn for ("Open With"): disc images and the
blank media, no other; one file or folder on the command line; the AppStream data agrees.

Usage: check_mime.py SOURCE_DIR
"""

import configparser
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

APP = "org.pellwyn.Pellwyn"
BLANK = {"x-content/blank-cd", "x-content/blank-dvd", "x-content/blank-bd"}
IMAGES = {"application/x-cd-image", "application/vnd.efi.iso"}
FIELD_CODES = {"%f", "%F", "%u", "%U"}
failures = []


def check(ok, message):
    if not ok:
        failures.append(message)
        print("FAIL:", message)


def main():
    data = os.path.join(sys.argv[1], "data")
    wanting = [tool for tool in ("desktop-file-validate", "update-desktop-database", "appstreamcli")
               if not shutil.which(tool)]
    if wanting:
        print("SKIP: no", ", ".join(wanting))
        sys.exit(77)  # ctest's SKIP_RETURN_CODE: not checked is no pass

    desktop = os.path.join(data, APP + ".desktop")
    r = subprocess.run(["desktop-file-validate", desktop], capture_output=True, text=True)
    check(r.returncode == 0 and not (r.stdout + r.stderr).strip(), "desktop-file-validate: " + r.stdout + r.stderr)
    entry = configparser.ConfigParser(interpolation=None, strict=True)
    entry.optionxform = str
    entry.read(desktop, encoding="utf-8")
    de = entry["Desktop Entry"]
    mime_types = [m for m in de.get("MimeType", "").split(";") if m]
    check(set(mime_types) == BLANK | IMAGES and len(mime_types) == len(set(mime_types)),
          f"MimeType is {mime_types}, not the blank media and the disc images alone")
    codes = [w for w in de.get("Exec", "").split() if w in FIELD_CODES]
    check(codes in (["%f"], ["%F"]), f"Exec takes {codes}: one file or folder is its argument")

    # What a desktop reads: the cache update-desktop-database makes of the installed entry.
    with tempfile.TemporaryDirectory(prefix="pellwyn-mime-") as apps:
        shutil.copy(desktop, apps)
        r = subprocess.run(["update-desktop-database", apps], capture_output=True, text=True)
        check(r.returncode == 0, "update-desktop-database: " + r.stderr)
        handled = set()
        with open(os.path.join(apps, "mimeinfo.cache"), encoding="utf-8") as cache:
            for line in cache:
                mime, _, handlers = line.strip().partition("=")
                if APP + ".desktop" in handlers.split(";"):
                    handled.add(mime)
        check(handled == BLANK | IMAGES, f"the desktop offers Pellwyn for {sorted(handled)}")

    metainfo = os.path.join(data, APP + ".metainfo.xml")
    r = subprocess.run(["appstreamcli", "validate", "--no-net", "--no-color", metainfo], capture_output=True, text=True)
    check(r.returncode == 0, "appstreamcli validate: " + r.stdout + r.stderr)
    listed = {m.text for m in ET.parse(metainfo).getroot().iter("mediatype")}
    check(listed == IMAGES, f"the AppStream data lists {sorted(listed)}")

    if failures:
        sys.exit(f"{len(failures)} problem(s) with the file types")
    print("file types are fine")


if __name__ == "__main__":
    main()
