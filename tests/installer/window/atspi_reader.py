#!/usr/bin/python3
"""A screen reader's side, as busy as it can be: reads the whole accessibility tree of one
process again and again (names, descriptions, roles, states, relations, parents, extents and
texts) until it is stopped, and prints how many rounds it made.

Usage: atspi_reader.py PID
"""

import signal
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402
import pyatspi  # noqa: E402

stopping = False


def stop(*_):
    global stopping
    stopping = True


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except GLib.Error:
            continue
    return None


def read(node, depth=0):
    """Everything a screen reader asks of a node, then the same of its children."""
    node.name, node.description, node.getRoleName(), node.getState()
    for relation in node.getRelationSet():
        for i in range(relation.getNTargets()):
            relation.getTarget(i)
    node.parent
    try:
        node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except NotImplementedError:
        pass
    try:
        text = node.queryText()
        text.getText(0, -1)
    except NotImplementedError:
        pass
    if depth > 40:
        return
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            read(child, depth + 1)


def main():
    pid = int(sys.argv[1])
    signal.signal(signal.SIGTERM, stop)
    rounds = 0
    deadline = time.monotonic() + 30
    app = None
    while not stopping and app is None and time.monotonic() < deadline:
        app = application(pid)
        time.sleep(0.05)
    if app is not None:
        # Nothing is kept on this side: every question goes to the application.
        app.set_cache_mask(Atspi.Cache.NONE)
    while not stopping and app is not None:
        try:
            app.clear_cache()
            read(app)
            rounds += 1
        except (GLib.Error, AttributeError, TypeError):
            # A node that went away while it was read (the alert closing, the application
            # ending) spoils only that round.
            time.sleep(0.01)
        context = GLib.MainContext.default()
        while context.iteration(False):
            pass
    print(rounds, flush=True)


if __name__ == "__main__":
    main()
