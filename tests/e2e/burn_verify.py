#!/usr/bin/python3
"""Burns a folder to an image recorder through Pellwyn's real window and checks the image.

Runs its own Xvfb, D-Bus session bus and accessibility bus; drives the window only
with X input events (xdotool) and reads it only through AT-SPI, so the program runs
exactly as it does on a desktop. Every process it starts is ended on every way out.
"""

import argparse
import os
import random
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback
import uuid
from pathlib import Path

TITLE = "Pellwyn CD/DVD version 1.0 beta 1"
CLIENT_SIZE = (417, 271)
# Client-area centres of the controls the test clicks.
VERIFY_BOX = (288 + 8, 120 + 8)  # the box itself, at the check box's left end
BURN_BUTTON = (256 + 57 // 2, 224 + 25 // 2)
CLOSE_BUTTON = (0 + 59 // 2, 225 + 25 // 2)
SUCCESS_TEXT = "All files seems be ok"
FINAL_TEXTS = (SUCCESS_TEXT, "Verify ERROR", "Verify cancelled")
MARKER = "PELLWYN_E2E_RUN"
RECORDER_LABEL = (16 + 20, 28 + 6)  # "Recorder:" measures the medium again when clicked
ERASE_BUTTON = (79 + 75 // 2, 224 + 25 // 2)
DVD_BYTES = 2298496 * 2048
UNITS = {"bytes": 1, "KB": 1 << 10, "MB": 1 << 20, "GB": 1 << 30}
CAPACITY_LINE = re.compile(r"Size of folder to burn: ([\d,.]+) (bytes|KB|MB|GB) --> "
                           r"Free space on this medium: ([\d,.]+) (bytes|KB|MB|GB)")
# An erase's end: what the blank medium takes.
ERASED_LINE = re.compile(r"Erase complete\. Free space on this medium: ([\d,.]+) (bytes|KB|MB|GB)")
ERASE_QUESTION = "Erasing cannot be cancelled. Close the window once the erase has ended?"


class Failure(Exception):
    pass


def log(*parts):
    print("[e2e %s]" % time.strftime("%H:%M:%S"), *parts, flush=True)


def set_parent_death_signal():
    # A runner that kills this script outright must not leave its children behind.
    try:
        import ctypes
        ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except OSError:
        pass


class Processes:
    """Starts children tagged with a run marker so that even the ones D-Bus activates are found again."""

    def __init__(self, logdir):
        self.marker = uuid.uuid4().hex
        self.logdir = logdir
        self.children = []
        self.start_watchdog()

    def start_watchdog(self):
        """A detached helper that ends every tagged process once this script is gone, however it went.

        A child of a child (the accessibility bus's own dbus-daemon) outlives a killed parent;
        the parent-death signal cannot reach it, this can.
        """
        r, w = os.pipe()
        pid = os.fork()
        if pid == 0:
            try:
                os.close(w)
                os.setsid()
                if os.fork() == 0:
                    out = os.open(str(self.logdir / "watchdog.log"), os.O_WRONLY | os.O_CREAT | os.O_APPEND)
                    for fd in (1, 2):
                        os.dup2(out, fd)
                    os.close(out)
                    for sig in (signal.SIGINT, signal.SIGHUP, signal.SIGTERM):
                        signal.signal(sig, signal.SIG_IGN)
                    os.read(r, 1)  # returns once the script's end of the pipe is closed
                    self.children = []
                    self.stop_all()
            finally:
                os._exit(0)
        os.close(r)
        os.waitpid(pid, 0)
        self.watch_fd = w  # never inherited: Python's pipes are close-on-exec

    def start(self, name, argv, env, **kw):
        env = dict(env)
        env[MARKER] = self.marker
        out = open(self.logdir / (name + ".log"), "wb")
        kw.setdefault("stdout", out)
        proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stderr=out,
                                preexec_fn=set_parent_death_signal, **kw)
        out.close()
        self.children.append((name, proc))
        return proc

    def tagged_pids(self):
        needle = ("%s=%s" % (MARKER, self.marker)).encode()
        pids = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            try:
                with open("/proc/%s/environ" % entry, "rb") as f:
                    if needle in f.read().split(b"\0"):
                        pids.append(int(entry))
            except OSError:
                pass
        return pids

    def stop_all(self):
        # The program first, then helpers, the X server last so nothing dies on a lost display mid-test.
        ordered = [p for _, p in reversed(self.children)]
        for proc in ordered:
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait(timeout=5)
        for sig in (signal.SIGTERM, signal.SIGKILL):
            pids = self.tagged_pids()
            for pid in pids:
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    pass
            deadline = time.monotonic() + 5
            while pids and time.monotonic() < deadline:
                time.sleep(0.1)
                pids = [p for p in pids if Path("/proc/%d" % p).exists() and not zombie(p)]
            if not pids:
                break


def zombie(pid):
    try:
        return Path("/proc/%d/stat" % pid).read_text().split(") ")[1].startswith("Z")
    except (OSError, IndexError):
        return True


def read_line_from(fd, timeout, what):
    deadline = time.monotonic() + timeout
    data = b""
    while b"\n" not in data:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise Failure("no %s within %d s" % (what, timeout))
        chunk = os.read(fd, 4096)
        if not chunk:
            raise Failure("%s ended before it told its address" % what)
        data += chunk
    return data.split(b"\n")[0].decode().strip()


def run(argv, env, timeout=60, check=True):
    res = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                         text=True, errors="replace", timeout=timeout)
    if check and res.returncode != 0:
        raise Failure("%s exited %d: %s%s" % (argv[0], res.returncode, res.stdout, res.stderr))
    return res


def make_source(root, name, data_mb):
    src = root / name
    (src / "sub" / "日本語 フォルダ").mkdir(parents=True)
    (src / "empty folder").mkdir()
    (src / "readme.txt").write_text("Pellwyn end-to-end test\n" * 40)
    (src / "empty.txt").write_bytes(b"")
    (src / "Grüße – día.txt").write_text("Ünïcödé content ✓\n", encoding="utf-8")
    rng = random.Random(20261212)
    (src / "sub" / "data.bin").write_bytes(rng.randbytes(300 * 1024 + 17))
    (src / "sub" / "日本語 フォルダ" / "ファイル.txt").write_text("こんにちは\n", encoding="utf-8")
    if data_mb > 0:
        # Real random blocks, not a sparse file, so writing and comparing take real time.
        with open(src / "sub" / "large.bin", "wb") as f:
            for _ in range(data_mb):
                f.write(os.urandom(1024 * 1024))
    return src


class Ui:
    """Reads Pellwyn's window through AT-SPI only."""

    def __init__(self, pid):
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi
        import pyatspi
        self.Atspi = Atspi
        self.pyatspi = pyatspi
        # Each call is bounded; a program busy in a long step just misses a poll.
        Atspi.set_timeout(3000, 3000)
        self.pid = pid
        self.desktop = pyatspi.Registry.getDesktop(0)
        # Values must be read fresh on every poll, not from a cache fed by events nobody listens to.
        self.desktop.set_cache_mask(Atspi.Cache.NONE)
        self._app = None
        self.c = None

    def app(self):
        """The program's accessible application, looked up once by its process id."""
        if self._app is None:
            self.desktop.clear_cache()
            for i in range(self.desktop.get_child_count()):
                child = self.desktop.get_child_at_index(i)
                if child is not None and child.get_process_id() == self.pid:
                    child.set_cache_mask(self.Atspi.Cache.NONE)
                    self._app = child
        return self._app

    def windows(self):
        app = self.app()
        if app is None:
            return []
        return [app.get_child_at_index(i) for i in range(app.get_child_count())]

    def message_boxes(self):
        """Texts of every top-level window besides the main one: the program's message boxes.

        Asks only for the window count while that is 1: a program in a long job answers
        one request per pass of its event loop, so each request counts.
        """
        app = self.app()
        if app is None or app.get_child_count() <= 1:
            return []
        boxes = []
        for w in self.windows():
            if w is None or w.get_name() == TITLE:
                continue
            if not self.has_state(w, self.Atspi.StateType.SHOWING):
                continue
            texts = [w.get_name()]
            self._collect_names(w, texts, 0)
            boxes.append(" | ".join(t for t in texts if t))
        return boxes

    def _collect_names(self, node, texts, depth):
        if depth > 6:
            return
        for i in range(node.get_child_count()):
            c = node.get_child_at_index(i)
            if c is None:
                continue
            if c.get_role_name() in ("label", "push button"):
                texts.append(c.get_name())
            self._collect_names(c, texts, depth + 1)

    def find_controls(self):
        """Looks the window's controls up once; Qt keeps their accessible objects for the window's life."""
        main = [w for w in self.windows() if w is not None and w.get_name() == TITLE]
        if len(main) != 1:
            raise Failure("expected the main window once in the accessible tree, found %d" % len(main))
        found = {}
        for i in range(main[0].get_child_count()):
            c = main[0].get_child_at_index(i)
            if c is not None:
                found.setdefault(c.get_role_name(), []).append(c)
        self.c = found
        self.status_bar = self.one("status bar")
        self.progress_bar = self.one("progress bar")
        self.cancel = self.one("push button", "Cancel")
        self.burn = self.one("push button", "Burn")
        self.verify = self.one("check box", "Verify files after burn")

    def one(self, role, name=None):
        matches = [c for c in self.c.get(role, []) if name is None or c.get_name() == name]
        if len(matches) != 1:
            raise Failure("expected one %s %r in the window, found %d" % (role, name, len(matches)))
        return matches[0]

    def edit_text(self, label):
        # Qt names a line edit after its buddy label.
        matches = [e for e in self.c.get("text", []) if e.get_name() == label]
        if len(matches) != 1:
            raise Failure("expected one edit named %r, found %d" % (label, len(matches)))
        return matches[0].queryText().getText(0, -1)

    def has_state(self, acc, state):
        return acc.get_state_set().contains(state)

    def showing(self, acc):
        return self.has_state(acc, self.Atspi.StateType.SHOWING)

    def enabled(self, acc):
        return self.has_state(acc, self.Atspi.StateType.SENSITIVE)

    def checked(self, acc):
        return self.has_state(acc, self.Atspi.StateType.CHECKED)

    def snapshot(self):
        """What a person sees: status text, busy controls, button states; four requests."""
        return {
            # Qt names a QStatusBar's accessible after the message it shows.
            "status": self.status_bar.get_name(),
            "progress": self.showing(self.progress_bar),
            "cancel": self.showing(self.cancel),
            # Burn is hidden while a job runs and offered again when it ends.
            "burn": self.showing(self.burn) and self.enabled(self.burn),
        }


class Test:
    def __init__(self, args):
        self.args = args
        if args.workdir:
            self.work = Path(args.workdir).resolve()
            if self.work.exists():
                shutil.rmtree(self.work)
            self.work.mkdir(parents=True)
        else:
            self.work = Path(tempfile.mkdtemp(prefix="pellwyn-e2e-"))
        self.screens = Path(args.screens or self.work).resolve()
        self.screens.mkdir(parents=True, exist_ok=True)
        self.logs = self.work / "logs"
        self.logs.mkdir()
        self.procs = Processes(self.logs)
        self.deadline = time.monotonic() + args.timeout
        self.runtime = None
        self.wm = False

    def left(self, cap):
        left = self.deadline - time.monotonic()
        if left <= 0:
            raise Failure("the test ran out of its %d s" % self.args.timeout)
        return min(cap, left)

    # ----- environment -----

    def base_env(self):
        home = self.work / "home"
        # Short and private: socket paths under it must stay within the 108-byte limit.
        runtime = Path(tempfile.mkdtemp(prefix="pellwyn-e2e-rt-"))
        self.runtime = runtime
        fakebin = self.work / "bin"
        for d in (home, fakebin, home / ".config", home / ".local/share", home / ".cache"):
            d.mkdir(parents=True, exist_ok=True)
        runtime.chmod(0o700)
        # A verify error opens its log with xdg-open; record the request instead of starting an editor.
        opener = fakebin / "xdg-open"
        opener.write_text('#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s"\n' % (self.work / "xdg-open.calls"))
        opener.chmod(0o755)
        env = {
            "PATH": "%s:/usr/bin:/bin" % fakebin,
            "HOME": str(home),
            "XDG_RUNTIME_DIR": str(runtime),
            "XDG_CONFIG_HOME": str(home / ".config"),
            "XDG_DATA_HOME": str(home / ".local/share"),
            "XDG_CACHE_HOME": str(home / ".cache"),
            "XDG_DATA_DIRS": "/usr/share",
            "TMPDIR": str(self.work),
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            "NO_AT_BRIDGE": "0",
        }
        return env

    def start_display(self, env):
        r, w = os.pipe()
        self.procs.start("xvfb", ["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24",
                                  "-nolisten", "tcp", "-noreset"], env, pass_fds=(w,))
        os.close(w)
        try:
            number = read_line_from(r, self.left(30), "X display number")
        finally:
            os.close(r)
        env["DISPLAY"] = ":" + number
        log("Xvfb on", env["DISPLAY"])

    def start_session_bus(self, env):
        r, w = os.pipe()
        self.procs.start("dbus-session", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                          "--print-address=%d" % w], env, pass_fds=(w,))
        os.close(w)
        try:
            env["DBUS_SESSION_BUS_ADDRESS"] = read_line_from(r, self.left(30), "D-Bus session address")
        finally:
            os.close(r)
        # The session bus starts the accessibility bus's launcher on the first request for it,
        # with the bus's own environment (display and run marker included).
        deadline = time.monotonic() + self.left(30)
        while True:
            res = run(["dbus-send", "--session", "--print-reply", "--reply-timeout=2000",
                       "--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                      env, timeout=10, check=False)
            if res.returncode == 0 and "unix:" in res.stdout:
                break
            if time.monotonic() > deadline:
                raise Failure("the accessibility bus did not come up: " + res.stderr)
            time.sleep(0.2)
        log("session and accessibility buses up")

    # ----- X input and pictures -----

    def xdotool(self, *argv, check=True):
        return run(["xdotool", *argv], self.env, timeout=self.left(20), check=check)

    def click(self, win, point, what):
        log("click", what, "at", point)
        self.xdotool("mousemove", "--window", str(win), str(point[0]), str(point[1]))
        self.xdotool("click", "1")

    def screenshot(self, win, name):
        path = self.screens / (name + ".png")
        target = "root" if win is None else "0x%x" % win
        res = run(["import", "-window", target, str(path)], self.env, timeout=self.left(30), check=False)
        if res.returncode != 0:
            raise Failure("screenshot %s failed: %s" % (name, res.stderr))
        log("screenshot", path)
        return path

    def find_window(self):
        deadline = time.monotonic() + self.left(60)
        while time.monotonic() < deadline:
            self.check_alive()
            res = self.xdotool("search", "--all", "--onlyvisible", "--pid", str(self.app.pid),
                               "--name", "^" + TITLE.replace("/", ".") + "$", check=False)
            ids = [int(x) for x in res.stdout.split()]
            if ids:
                return ids[0]
            boxes = self.ui_boxes()
            if boxes:
                self.screenshot(None, "message")
                raise Failure("a message box came up before the window: " + "; ".join(boxes))
            time.sleep(0.25)
        raise Failure("the window did not appear")

    def ui_boxes(self):
        try:
            return self.ui.message_boxes() if self.ui else []
        except Exception:
            return []

    def check_alive(self):
        if self.app.poll() is not None:
            raise Failure("pellwyn exited with %s; its output:\n%s" % (
                self.app.returncode, (self.logs / "pellwyn.log").read_text(errors="replace")))

    # ----- the user's steps -----

    def wait_for(self, what, predicate, cap):
        """Polls the window until predicate(snapshot) holds; fails on a message box or the deadline."""
        deadline = time.monotonic() + self.left(cap)
        last, error = None, None
        while time.monotonic() < deadline:
            self.check_alive()
            try:
                t0 = time.monotonic()
                last = self.ui.snapshot()
                error = None
                if os.environ.get("PELLWYN_E2E_DEBUG"):
                    log("poll: %.2f s" % (time.monotonic() - t0), last)
                if predicate(last):
                    return last
            except Failure:
                raise
            except Exception as e:  # a busy program may miss a poll; try again
                error = e
                if os.environ.get("PELLWYN_E2E_DEBUG"):
                    log("poll missed:", e)
            boxes = self.ui_boxes()
            if boxes:
                self.screenshot(None, "message")
                raise Failure("a message box came up while waiting for %s: %s" % (what, "; ".join(boxes)))
            time.sleep(0.1)
        raise Failure("timed out waiting for %s; last seen %r %s" % (what, last, error or ""))

    def main(self):
        self.ui = None
        self.env = self.base_env()
        src = make_source(self.work, self.args.source_name, self.args.data_mb)
        image = self.work / "disc.iso"
        log("source", src, "image", image)

        self.start_display(self.env)
        self.start_session_bus(self.env)
        os.environ.update({k: self.env[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS")})

        if self.args.vdrive:
            # A DVD-R in the virtual recorder at /dev/sr0, for the program and for xorriso.
            self.drive_env = {"LD_PRELOAD": self.args.vdrive, "VDRIVE_STATE": str(self.work / "drive-state"),
                              "VDRIVE_PROFILE": "dvd-r", "VDRIVE_TRACE": str(self.logs / "drive-trace.log")}
            image = "/dev/sr0"
        if self.args.scenario == "burn":
            self.burn_once(src, image)
        elif self.args.scenario == "close-during-burn":
            self.start_window_manager()
            self.close_during_burn(src, image)
        elif self.args.scenario == "close-during-erase":
            self.start_window_manager()
            self.close_during_erase(src, image)
        else:
            self.burn_twice_then_erase(src, image)

    def burn_once(self, src, image):
        win, idle = self.launch(src, image)
        if self.ask("the check box", lambda: self.ui.checked(self.ui.verify)):
            raise Failure("'Verify files after burn' is ticked before the user ticks it")
        self.screenshot(win, "idle")
        self.tick_verify(win)
        self.burn(win, "busy", "result")
        self.close(win)
        self.check_image(image, src, self.ui_volume, sessions=1)

    def burn_twice_then_erase(self, src, image):
        # A second burn on the same medium adds a session; the free space shrinks after each.
        win, idle = self.launch(src, image)
        _, free0 = self.capacity(idle["status"])
        self.tick_verify(win)
        self.burn(win, None, None)
        self.click(win, RECORDER_LABEL, "'Recorder:' to measure the medium again")
        after1 = self.wait_for("the capacity line after the first burn",
                               lambda s: self.is_capacity(s["status"]), 30)
        _, free1 = self.capacity(after1["status"])
        if not free1 < free0 - self.source_bytes(src):
            raise Failure("free space went from %d to %d bytes over a burn of %d bytes" % (
                free0, free1, self.source_bytes(src)))
        # This time by keyboard: Burn's accelerator, Alt+B, on the focused window.
        self.burn(win, None, "result-second-burn", keys="alt+b")
        self.close(win)
        self.check_image(image, src, self.ui_volume, sessions=2)

        # Started again on the written medium, the program erases it back to blank.
        win, idle = self.launch(src, image, expect_free=None)
        _, free2 = self.capacity(idle["status"])
        if not free2 < free1:
            raise Failure("free space %d after the second burn is not below %d after the first" % (free2, free1))
        self.click(win, ERASE_BUTTON, "Erase")
        # The medium holds two sessions: the program asks first, and No is the default.
        box = self.answer("the erase question", "Erase it?", "alt+y")
        if "2 sessions" not in box:
            raise Failure("the erase question does not say what the medium holds: %r" % box)
        erased = self.wait_for("the erase's end and the blank medium's free space",
                               lambda s: ERASED_LINE.fullmatch(s["status"])
                               and abs(self.erased_free(s["status"]) - free0) < 0.01 * free0
                               and s["burn"] and not s["progress"], self.args.job_timeout)
        log("after erase:", erased)
        self.screenshot(win, "result-erase")
        self.close(win)
        res = run(["xorriso", "-indev", "stdio:%s" % image, "-toc"], self.env, timeout=self.left(60), check=False)
        (self.logs / "toc-erased.log").write_text(res.stdout + res.stderr)
        if "is blank" not in res.stdout or "ISO session" in res.stdout:
            raise Failure("the image is not blank after Erase:\n" + res.stdout + res.stderr)
        log("xorriso -toc: blank after Erase")

    def answer(self, what, needle, keys):
        """Waits for the program's question box that holds needle and answers it by keyboard; returns its text."""
        deadline = time.monotonic() + self.left(60)
        while True:
            self.check_alive()
            boxes = [b for b in self.ui_boxes() if needle in b]
            if boxes:
                break
            if time.monotonic() > deadline:
                raise Failure("no question for %s came up; boxes: %r" % (what, self.ui_boxes()))
            time.sleep(0.2)
        log("asked:", boxes[0])
        res = self.xdotool("search", "--all", "--onlyvisible", "--pid", str(self.app.pid), "--name", "^Pellwyn$")
        ids = [int(x) for x in res.stdout.split()]
        if len(ids) != 1:
            raise Failure("expected one question window, found %r" % ids)
        self.screenshot(None, "question-" + keys.replace("+", "-"))
        # Without a window manager nobody answers _NET_ACTIVE_WINDOW: focus goes straight to the box.
        self.xdotool("windowactivate" if self.wm else "windowfocus", "--sync", str(ids[0]))
        self.xdotool("key", "--clearmodifiers", keys)
        deadline = time.monotonic() + self.left(30)
        while any(needle in b for b in self.ui_boxes()):
            if time.monotonic() > deadline:
                raise Failure("the question for %s stayed after %s" % (what, keys))
            time.sleep(0.2)
        return boxes[0]

    def start_window_manager(self):
        self.procs.start("openbox", ["openbox", "--sm-disable"], self.env)
        deadline = time.monotonic() + self.left(30)
        while "window id" not in run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], self.env, check=False).stdout:
            if time.monotonic() > deadline:
                raise Failure("the window manager did not take the screen")
            time.sleep(0.2)
        self.wm = True
        log("openbox manages the screen")

    def wm_close(self, win):
        """The user closes the window through the window manager: its Alt+F4 on the active window."""
        log("Alt+F4 through the window manager")
        self.xdotool("windowactivate", "--sync", str(win))
        self.xdotool("key", "--clearmodifiers", "alt+F4")

    def close_during_burn(self, src, image):
        """Alt+F4 during a burn asks; No lets the burn go on to its verification, Yes cancels and closes."""
        self.drive_env["VDRIVE_FAULTS"] = "speed_x=1"
        win, idle = self.launch(src, image)
        self.tick_verify(win)
        self.click(win, BURN_BUTTON, "Burn")
        self.wait_for("the burn to start", lambda s: s["progress"] and s["cancel"] and not s["burn"], 60)
        self.wm_close(win)
        self.answer("the first close", "A job is running. Cancel it, and close the window", "Return")
        done = self.wait_for("the verification's result after No", lambda s: s["status"] in FINAL_TEXTS,
                             self.args.job_timeout)
        if done["status"] != SUCCESS_TEXT:
            raise Failure("after No the burn did not end verified: %r" % done)
        self.check_alive()
        log("No kept the burn: verified")

        self.wait_for("the window to go idle", lambda s: s["burn"] and not s["progress"], 30)
        self.click(win, BURN_BUTTON, "Burn")
        self.wait_for("the second burn to start", lambda s: s["progress"] and s["cancel"] and not s["burn"], 60)
        self.wm_close(win)
        self.answer("the second close", "A job is running. Cancel it, and close the window", "alt+y")
        try:
            rc = self.app.wait(timeout=self.left(self.args.job_timeout))
        except subprocess.TimeoutExpired:
            raise Failure("the window did not close after the cancelled burn")
        if rc != 0:
            raise Failure("pellwyn exited with %d after a cancel and close" % rc)
        log("Yes cancelled the burn and the window closed")
        # The medium is safe: the first session is whole, the cancelled one left no session behind.
        self.check_image(image, src, self.ui_volume, sessions=1)

    def close_during_erase(self, src, image):
        """Alt+F4 and Ctrl+Q during an erase of a DVD-RW, which cannot be cancelled: each is answered
        while the erase runs, with the question the window has for it; No lets the erase go on, Yes
        ends the program once the erase has ended, and the medium is blank."""
        self.drive_env.update({"VDRIVE_PROFILE": "dvd-rw", "VDRIVE_FAULTS": "blank_fast_s=25"})
        win, idle = self.launch(src, image)
        self.tick_verify(win)
        self.burn(win, None, None)
        self.click(win, ERASE_BUTTON, "Erase")
        self.answer("the erase question", "Erase it?", "alt+y")
        self.wait_for("the erase to start", lambda s: s["progress"] and not s["burn"], 30)
        self.wm_close(win)
        self.answer("Alt+F4 during the erase", ERASE_QUESTION, "Return")
        self.wait_for("the erase to go on after No", lambda s: s["progress"] and not s["burn"], 10)
        self.check_alive()
        log("No: the erase goes on, the window stays")
        log("Ctrl+Q on the window")
        self.xdotool("windowactivate", "--sync", str(win))
        self.xdotool("key", "--clearmodifiers", "ctrl+q")
        self.answer("Ctrl+Q during the erase", ERASE_QUESTION, "alt+y")
        said = self.wait_for("the window to say when it closes",
                             lambda s: s["status"] == "The window closes once the erase has ended.", 10)
        if not said["progress"]:
            raise Failure("the erase had ended before Ctrl+Q was answered: %r" % said)
        self.screenshot(win, "close-during-erase")
        try:
            rc = self.app.wait(timeout=self.left(self.args.job_timeout))
        except subprocess.TimeoutExpired:
            raise Failure("the window did not close after the erase")
        if rc != 0:
            raise Failure("pellwyn exited with %d after the erase and Yes" % rc)
        log("Yes: the window closed once the erase had ended")
        env = dict(self.env, **self.drive_env)
        res = run(["xorriso", "-indev", "/dev/sr0", "-toc"], env, timeout=self.left(60), check=False)
        (self.logs / "toc-erased.log").write_text(res.stdout + res.stderr)
        if "is blank" not in res.stdout or "ISO session" in res.stdout:
            raise Failure("the DVD-RW is not blank after the erase:\n" + res.stdout + res.stderr)
        log("xorriso -toc: blank")

    def launch(self, src, image, expect_free=DVD_BYTES):
        """Starts the program on the folder and checks the idle window it opens."""
        app_env = dict(self.env)
        app_env.update({
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "PELLWYN_IMAGE_RECORDERS": "%s@dvd" % image,
        })
        if self.args.vdrive:
            app_env.update(self.drive_env)
            app_env["PELLWYN_IMAGE_RECORDERS"] = ""  # set but empty: the drives alone
        self.app = self.procs.start("pellwyn", [self.args.app, str(src)], app_env)
        self.ui = Ui(self.app.pid)
        win = self.find_window()
        deadline = time.monotonic() + self.left(30)
        while True:
            try:
                self.ui.find_controls()
                break
            except Exception as e:  # the window may reach the accessibility bus a little after X
                if time.monotonic() > deadline:
                    raise Failure("the window's controls are not in the accessible tree: %s" % e)
                time.sleep(0.2)
        geo = dict(l.split("=", 1) for l in self.xdotool("getwindowgeometry", "--shell", str(win)).stdout.split())
        log("window 0x%x geometry" % win, geo)
        if (int(geo["WIDTH"]), int(geo["HEIGHT"])) != CLIENT_SIZE:
            raise Failure("window is %sx%s, expected %dx%d" % (geo["WIDTH"], geo["HEIGHT"], *CLIENT_SIZE))

        # Idle state: the folder argument has been adopted and measured.
        idle = self.wait_for("the folder's size in the status bar",
                             lambda s: s["status"].startswith("Size of folder to burn:"), 60)
        recorder = self.ask("the recorder", lambda: self.ui.one("combo box").get_name())
        folder = self.ask("the folder", lambda: self.ui.edit_text("Folder to burn:"))
        self.ui_volume = volume = self.ask("the volume name", lambda: self.ui.edit_text("Volume name:"))
        log("idle:", idle, "| recorder:", recorder, "| folder:", folder, "| volume:", volume)
        expected = "Virtual Recorder" if self.args.vdrive else str(image)
        if expected not in recorder:
            raise Failure("the recorder %r is not the one selected: %r" % (expected, recorder))
        if folder != str(src):
            raise Failure("folder edit shows %r, expected %r" % (folder, str(src)))
        if volume != src.name:
            raise Failure("volume name is %r, expected the folder's name %r" % (volume, src.name))
        shown, free = self.capacity(idle["status"])
        actual = self.source_bytes(src)
        if abs(shown[0] - actual) > 0.006 * shown[1] + 0.001 * actual:
            raise Failure("status bar gives the folder as %r, it holds %d bytes" % (idle["status"], actual))
        if expect_free is not None and abs(free - expect_free) > 0.01 * expect_free:
            raise Failure("status bar gives %r on a blank DVD image, expected about %d bytes free" % (
                idle["status"], expect_free))
        if idle["progress"] or idle["cancel"] or not idle["burn"]:
            raise Failure("idle window not idle: %r" % idle)
        return win, idle

    def ask(self, what, question, cap=30):
        """One reading of the window, asked again while the program is too busy to answer."""
        deadline = time.monotonic() + self.left(cap)
        while True:
            try:
                return question()
            except Failure:
                raise
            except Exception as e:
                if time.monotonic() > deadline:
                    raise Failure("could not read %s: %s" % (what, e))
                self.check_alive()
                time.sleep(0.2)

    def tick_verify(self, win):
        self.click(win, VERIFY_BOX, "'Verify files after burn'")
        deadline = time.monotonic() + self.left(10)
        while not self.ask("the check box", lambda: self.ui.checked(self.ui.verify)):
            if time.monotonic() > deadline:
                raise Failure("the click did not tick 'Verify files after burn'")
            time.sleep(0.1)

    def burn(self, win, busy_shot, result_shot, keys=None):
        """Clicks Burn (or presses keys) and waits, bounded, for the verification's verdict in the status bar."""
        if keys:
            log("focus the window and press", keys)
            self.xdotool("windowfocus", "--sync", str(win))
            self.xdotool("key", "--clearmodifiers", keys)
        else:
            self.click(win, BURN_BUTTON, "Burn")
        seen = {"busy": False, "shot": None, "kept": False, "statuses": []}

        def progress(s):
            if s["status"] not in seen["statuses"]:
                seen["statuses"].append(s["status"])
            busy = s["progress"] and s["cancel"] and not s["burn"]
            seen["busy"] |= busy
            if seen["shot"] and not seen["kept"]:
                # Kept only if the job was still running after the picture was taken.
                if busy:
                    seen["kept"] = True
                else:
                    seen["shot"].unlink()
                    seen["shot"] = None
            if busy_shot and busy and not seen["kept"] and seen["shot"] is None:
                seen["shot"] = self.screenshot(win, busy_shot)
            return s["status"] in FINAL_TEXTS

        done = self.wait_for("the verification's result", progress, self.args.job_timeout)
        log("statuses seen:", seen["statuses"], "| busy state seen:", seen["busy"])
        if seen["shot"] and not seen["kept"]:
            seen["shot"].unlink()
        if busy_shot and not seen["kept"]:
            log("note: the job ended too soon for a picture of it; a larger --data-mb gives one")
        if done["status"] != SUCCESS_TEXT:
            calls = self.work / "xdg-open.calls"
            extra = ""
            if calls.exists():
                extra = "\nlog opened: " + calls.read_text()
                for line in calls.read_text().split():
                    p = Path(line.replace("file://", ""))
                    if p.exists():
                        extra += p.read_text(errors="replace")
            self.screenshot(win, result_shot or "result")
            raise Failure("status bar says %r, expected %r%s" % (done["status"], SUCCESS_TEXT, extra))
        result = self.wait_for("the window to go idle again",
                               lambda s: not s["progress"] and not s["cancel"] and s["burn"], 30)
        if result["status"] != SUCCESS_TEXT:
            raise Failure("status bar changed to %r after the result" % result["status"])
        if result_shot:
            self.screenshot(win, result_shot)
        if (self.work / "xdg-open.calls").exists():
            raise Failure("a log was opened after a successful verification")

    def close(self, win):
        """The user closes the program with its Close button."""
        self.click(win, CLOSE_BUTTON, "Close")
        try:
            rc = self.app.wait(timeout=self.left(30))
        except subprocess.TimeoutExpired:
            raise Failure("Close did not end the program")
        if rc != 0:
            raise Failure("pellwyn exited with %d after Close" % rc)
        log("pellwyn closed")

    @staticmethod
    def source_bytes(src):
        return sum(p.stat().st_size for p in src.rglob("*") if p.is_file())

    @staticmethod
    def is_capacity(text):
        return CAPACITY_LINE.fullmatch(text) is not None

    @staticmethod
    def erased_free(text):
        m = ERASED_LINE.fullmatch(text)
        return float(m.group(1).replace(",", "")) * UNITS[m.group(2)]

    def capacity(self, text):
        """((folder bytes, unit) and free bytes) as the status bar's capacity line gives them."""
        m = CAPACITY_LINE.fullmatch(text)
        if not m:
            raise Failure("unexpected capacity line: %r" % text)
        folder = float(m.group(1).replace(",", "")) * UNITS[m.group(2)]
        free = float(m.group(3).replace(",", "")) * UNITS[m.group(4)]
        return (folder, UNITS[m.group(2)]), free

    def check_image(self, image, src, volume, sessions):
        env = dict(self.env)
        indev = "stdio:%s" % image
        if self.args.vdrive:
            env.update(self.drive_env)
            indev = "/dev/sr0"
        xorriso = ["xorriso", "-abort_on", "FAILURE", "-return_with", "SORRY", "32", "-indev", indev]
        res = run(xorriso + ["-compare_r", str(src), "/"], env, timeout=self.left(300), check=False)
        (self.logs / "compare.log").write_text(res.stdout + res.stderr)
        # xorriso exits 0 even on differences; its verdict is in the text.
        out = res.stdout + res.stderr
        if res.returncode != 0 or "Differences detected" in out or "Both file objects match" not in out:
            raise Failure("xorriso -compare_r found differences (exit %d):\n%s" % (res.returncode, out))
        log("xorriso -compare_r: image matches the folder")

        res = run(xorriso + ["-toc"], env, timeout=self.left(60), check=False)
        (self.logs / "toc.log").write_text(res.stdout + res.stderr)
        found = [l for l in res.stdout.splitlines() if l.startswith("ISO session")]
        if res.returncode != 0 or len(found) != sessions:
            raise Failure("expected %d ISO session(s) in the image (exit %d):\n%s" % (
                sessions, res.returncode, res.stdout))
        for line in found:
            if line.rsplit(",", 1)[-1].strip() != volume:
                raise Failure("the session's volume id is not %r: %s" % (volume, line))
        log("xorriso -toc:", " / ".join(l.strip() for l in found))

        # The Joliet tree must carry the non-ASCII names too, for systems that read only Joliet.
        res = run(["xorriso", "-rockridge", "off", "-joliet", "on", "-indev", indev,
                   "-find", "/", "-name", "Grüße*"], env, timeout=self.left(60), check=False)
        (self.logs / "joliet.log").write_text(res.stdout + res.stderr)
        if "Grüße – día.txt" not in res.stdout:
            raise Failure("the Joliet tree lacks 'Grüße – día.txt':\n" + res.stdout + res.stderr)
        log("Joliet tree holds the non-ASCII name")


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--app", required=True, help="the pellwyn executable")
    p.add_argument("--screens", default=os.environ.get("PELLWYN_E2E_SCREENS"),
                   help="folder for the PNG screenshots (default: the work folder)")
    p.add_argument("--workdir", help="work folder, emptied first (default: a new temporary folder)")
    p.add_argument("--data-mb", type=int, default=int(os.environ.get("PELLWYN_E2E_DATA_MB", "64")),
                   help="size of one large random file in the source, so the busy state can be seen")
    p.add_argument("--source-name", default="pellwyn_e2e", help="the source folder's name")
    p.add_argument("--timeout", type=int, default=540, help="bound on the whole test, seconds")
    p.add_argument("--job-timeout", type=int, default=120, help="bound on burn plus verification, seconds")
    p.add_argument("--scenario", choices=("burn", "append-erase", "close-during-burn", "close-during-erase"),
                   default="burn",
                   help="burn: one verified burn; append-erase: two verified burns, then Erase; "
                        "close-during-burn: Alt+F4 under a window manager during burns; "
                        "close-during-erase: Alt+F4 and Ctrl+Q during an erase (both need --vdrive)")
    p.add_argument("--keep", action="store_true", help="keep the source folder and image")
    p.add_argument("--vdrive", help="the virtual recorder's library: burn to a DVD-R at /dev/sr0 instead of an image")
    args = p.parse_args()

    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda s, f: sys.exit(128 + s))

    test = Test(args)
    ok = False
    try:
        test.main()
        ok = True
    except Failure as e:
        log("FAIL:", e)
    except Exception:
        log("FAIL: the test itself broke:\n" + traceback.format_exc())
    finally:
        test.procs.stop_all()
        if test.runtime:
            shutil.rmtree(test.runtime, ignore_errors=True)
        if not args.keep:
            for leftover in (test.work / args.source_name, test.work / "disc.iso"):
                if leftover.is_dir():
                    shutil.rmtree(leftover, ignore_errors=True)
                elif leftover.exists():
                    leftover.unlink()
        log("work folder", test.work, "screenshots in", test.screens)
    log("PASS" if ok else "FAIL")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
