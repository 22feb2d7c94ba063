#!/usr/bin/python3
"""Prints the texts of the message boxes that the program with process id PID shows, as
AT-SPI reads them (the same reader as tests/e2e), one box a line; nothing if none.

Usage: message_boxes.py PID   (on the program's session bus, its accessibility on)
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from burn_verify import TITLE, Ui  # noqa: E402


def boxes(ui):
    """Every showing top-level window but the main one, as its title, labels and buttons."""
    found = []
    for w in ui.windows():
        if w is None or w.get_name() == TITLE or not ui.has_state(w, ui.Atspi.StateType.SHOWING):
            continue
        names = [w.get_name()]
        ui._collect_names(w, names, 0)
        found.append(" | ".join(n for n in names if n))
    return found


def main():
    ui = Ui(int(sys.argv[1]))
    # The program reaches the accessibility bus a little after it maps its first window.
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        try:
            found = boxes(ui)
            if found:
                print("\n".join(found))
                return 0
        except Exception:  # a program still starting may miss a request
            pass
        time.sleep(0.5)
    print("(no text read from the box over AT-SPI)")
    return 1


if __name__ == "__main__":
    sys.exit(main())
