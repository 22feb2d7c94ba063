#!/usr/bin/python3
"""Installs a build into a temporary prefix and checks what a desktop will read.

Usage: check_install.py BUILD_DIR
"""

import configparser
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import wave
import xml.etree.ElementTree as ET

ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
failures = []
wanting = []  # checks this machine cannot make for want of a tool


def check(ok, message):
    if not ok:
        failures.append(message)
        print("FAIL:", message)


def run(cmd, **kw):
    print("+", " ".join(cmd), flush=True)
    return subprocess.run(cmd, capture_output=True, text=True, **kw)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def main():
    build = sys.argv[1]
    root = tempfile.mkdtemp(prefix="pellwyn-install-")
    try:
        r = run(["cmake", "--install", build, "--prefix", root])
        sys.stdout.write(r.stdout + r.stderr)
        if r.returncode != 0:
            sys.exit("cmake --install failed")
        share = os.path.join(root, "share")

        exe = os.path.join(root, "bin", "pellwyn")
        check(os.access(exe, os.X_OK), "bin/pellwyn is not installed as a program")
        cli = os.path.join(root, "bin", "pellwyn-cli")
        check(os.access(cli, os.X_OK), "bin/pellwyn-cli is not installed as a program")
        completion = os.path.join(share, "bash-completion", "completions", "pellwyn-cli")
        check(os.path.isfile(completion), "no bash completion for pellwyn-cli")

        apps = os.path.join(share, "applications")
        desktop_files = sorted(os.listdir(apps)) if os.path.isdir(apps) else []
        check(desktop_files == ["org.pellwyn.Pellwyn.desktop"],
              f"share/applications holds {desktop_files}")
        desktop = os.path.join(apps, "org.pellwyn.Pellwyn.desktop")
        r = run(["desktop-file-validate", desktop])
        check(r.returncode == 0 and not (r.stdout + r.stderr).strip(),
              "desktop-file-validate: " + r.stdout + r.stderr)

        entry = configparser.ConfigParser(interpolation=None, strict=True)
        entry.optionxform = str
        entry.read(desktop, encoding="utf-8")
        de = entry["Desktop Entry"]
        exec_words = de.get("Exec", "").split()
        check(exec_words[:1] == ["pellwyn"], f"Exec starts with {exec_words[:1]}")
        check("%f" in exec_words, "Exec takes no %f, so a file manager cannot pass a folder")
        check("DiscBurning" in de.get("Categories", "").split(";"), "Categories lacks DiscBurning")
        # Claiming inode/directory would make Pellwyn the handler of every folder on a
        # desktop without a file manager preference; "Open with" still passes a folder.
        mime_types = [m for m in de.get("MimeType", "").split(";") if m]
        check("inode/directory" not in mime_types, "MimeType claims inode/directory")
        for blank in ("x-content/blank-cd", "x-content/blank-dvd", "x-content/blank-bd"):
            check(blank in mime_types, f"MimeType lacks {blank}")

        icon = de.get("Icon", "")
        check(icon and "/" not in icon and not icon.endswith((".png", ".svg", ".xpm")),
              f"Icon={icon} is not a theme icon name")
        hicolor = os.path.join(share, "icons", "hicolor")
        svg = os.path.join(hicolor, "scalable", "apps", icon + ".svg")
        check(os.path.isfile(svg), f"no scalable icon {svg}")
        if os.path.isfile(svg):
            ET.parse(svg)  # must at least be well-formed
        for size in ICON_SIZES:
            png = os.path.join(hicolor, f"{size}x{size}", "apps", icon + ".png")
            if not os.path.isfile(png):
                check(False, f"no {size}x{size} icon {png}")
                continue
            check(png_size(png) == (size, size), f"{png} is {png_size(png)}, not {size}x{size}")

        metainfo = os.path.join(share, "metainfo", "org.pellwyn.Pellwyn.metainfo.xml")
        check(os.path.isfile(metainfo), "no AppStream metainfo")
        if os.path.isfile(metainfo):
            r = run(["appstreamcli", "validate", "--no-net", "--no-color", metainfo])
            sys.stdout.write(r.stdout + r.stderr)
            check(r.returncode == 0, "appstreamcli validate failed")
            component = ET.parse(metainfo).getroot()
            check(component.findtext("id") == "org.pellwyn.Pellwyn", "metainfo id")
            launchable = component.findtext("launchable")
            check(launchable in desktop_files, f"launchable {launchable} is not installed")
            check(component.findtext("project_license") == "GPL-2.0-or-later",
                  "metainfo license differs from debian/copyright")

        sounds = os.path.join(share, "pellwyn", "sound")
        for name in ("successfully.wav", "error.wav"):
            path = os.path.join(sounds, name)
            if not os.path.isfile(path):
                check(False, f"no result sound {path}")
                continue
            try:
                with wave.open(path, "rb") as w:  # reads RIFF/WAVE with PCM only
                    seconds = w.getnframes() / w.getframerate()
                    check(w.getsampwidth() == 2 and 8000 <= w.getframerate() <= 96000
                          and 0 < seconds < 1, f"{path}: {w.getparams()}")
            except (wave.Error, EOFError) as e:
                check(False, f"{path} is no PCM wave file: {e}")

        # The window's translations, where an installed program looks for them.
        for language in ("de", "fr", "es", "it", "pt_BR"):
            qm = os.path.join(share, "pellwyn", "translations", f"pellwyn_{language}.qm")
            check(os.path.isfile(qm) and os.path.getsize(qm) > 0, f"no translation {qm}")

        for page in ("pellwyn.1", "pellwyn-cli.1"):
            man = os.path.join(share, "man", "man1", page)
            check(os.path.isfile(man), f"no man page {page} in man1")
            if os.path.isfile(man) and not shutil.which("man"):
                wanting.append(f"man page {page}: no man program here to render it")
            elif os.path.isfile(man):
                env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
                r = run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", man], env=env)
                check(r.returncode == 0 and not r.stderr.strip(), f"man page {page}: " + r.stderr)
    finally:
        shutil.rmtree(root, ignore_errors=True)

    if failures:
        sys.exit(f"{len(failures)} problem(s) with the installed files")
    if wanting:
        # ctest's SKIP_RETURN_CODE: not every check was made, so this is no pass.
        print("SKIP:", "; ".join(wanting))
        sys.exit(77)
    print("installed files are fine")


if __name__ == "__main__":
    main()
