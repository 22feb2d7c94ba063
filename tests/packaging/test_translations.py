#!/usr/bin/env python3
"""Every translation holds every text the window's sources give Qt's translation system.

lupdate reads the window's sources (src/app) into a fresh catalogue; each shipped .ts
must hold each of its texts, finished, with no entry the sources no longer have, the same
placeholders (%1, %n, ...), the same count of line breaks and of "|" (a hint's two halves),
and an accelerator ("&") wherever the source has one, unique among the window's captions.
pellwyn-cli loads none of them: its help reads the same in German as in English.

Usage: test_translations.py LUPDATE SOURCE_DIR [PELLWYN_CLI]
"""
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

LANGUAGES = ["de", "fr", "es", "it", "pt_BR"]
PLACEHOLDER = re.compile(r"%(?:n|L?[1-9])")


def messages(path):
    """{(context, source): (translation, type)} of a .ts file."""
    result = {}
    for context in ET.parse(path).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            translation = message.find("translation")
            result[(name, message.findtext("source"))] = (translation.text or "", translation.get("type", ""))
    return result


def accelerator(text):
    """The letter after a single "&", or None."""
    match = re.search(r"&([^&])", text.replace("&&", ""))
    return match.group(1).lower() if match else None


def problems(expected, shipped):
    found = []
    for key in expected:
        if key not in shipped:
            found.append(f"missing: {key}")
            continue
        source = key[1]
        text, kind = shipped[key]
        if kind or not text:
            found.append(f"{kind or 'empty'}: {key}")
            continue
        if sorted(PLACEHOLDER.findall(source)) != sorted(PLACEHOLDER.findall(text)):
            found.append(f"placeholders differ: {source!r} -> {text!r}")
        for mark in ("\n", "|"):
            if source.count(mark) != text.count(mark):
                found.append(f"{mark!r} count differs: {source!r} -> {text!r}")
        if (accelerator(source) is None) != (accelerator(text) is None):
            found.append(f"accelerator differs: {source!r} -> {text!r}")
    for key, (text, kind) in shipped.items():
        if key not in expected or kind in ("obsolete", "vanished"):
            found.append(f"not in the sources ({kind or 'stale'}): {key}")
    # One window: no two captions share an accelerator.
    letters = {}
    for key, (text, _) in shipped.items():
        letter = accelerator(text)
        if key in expected and letter and accelerator(key[1]):
            letters.setdefault((key[0], letter), []).append(text)
    for (context, letter), texts in letters.items():
        if len(texts) > 1:
            found.append(f"accelerator {letter!r} taken twice in {context}: {texts}")
    return found


def cli_stays_english(cli):
    def run(env):
        full = dict(os.environ, **env)
        return subprocess.run([cli, "--help"], capture_output=True, env=full, text=True)
    english = run({"LANGUAGE": "", "LC_ALL": "C", "LC_MESSAGES": "", "LANG": "C"})
    german = run({"LANGUAGE": "de", "LC_ALL": "", "LC_MESSAGES": "de_DE.UTF-8", "LANG": "de_DE.UTF-8"})
    return [] if (english.stdout, english.stderr) == (german.stdout, german.stderr) and english.stdout else [
        "pellwyn-cli --help differs under LANGUAGE=de"]


def main():
    lupdate, source_dir = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as scratch:
        fresh = os.path.join(scratch, "fresh.ts")
        run = subprocess.run([lupdate, "-silent", "-no-obsolete", "-locations", "none", "-I",
                              os.path.join(source_dir, "src"), os.path.join(source_dir, "src", "app"),
                              "-ts", fresh], capture_output=True, text=True)
        if run.returncode != 0 or not os.path.exists(fresh):
            print(run.stdout, run.stderr)
            return 1
        expected = messages(fresh)
    if len(expected) < 50:
        print(f"lupdate found only {len(expected)} texts in src/app")
        return 1
    failed = False
    for language in LANGUAGES:
        path = os.path.join(source_dir, "translations", f"pellwyn_{language}.ts")
        found = problems(expected, messages(path)) if os.path.exists(path) else [f"no file {path}"]
        for problem in found:
            print(f"{language}: {problem}")
        failed |= bool(found)
    if len(sys.argv) > 3:
        for problem in cli_stays_english(sys.argv[3]):
            print(problem)
            failed = True
    print(f"{len(expected)} texts, {len(LANGUAGES)} languages: {'FAILED' if failed else 'complete'}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
