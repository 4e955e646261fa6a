#!/usr/bin/env python3
"""Prints what a screen reader reads of one application's windows, as JSON, from the accessibility bus.

Usage: accessible_tree.py WINDOW-TITLE
       accessible_tree.py --serve    (reads one title a line on standard input, answers each with one line)
Output: {"focused": <node or null>, "tree": <node of the window>}; a node is
{"role", "extents" ([x, y, width, height] in the window), "name", "description", "states", "children"}, only
nodes on screen ("showing"). Serving, a read that fails answers {"error": text}.
"""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

MAX_DEPTH = 40


def node(accessible, depth, found, origin):
    states = accessible.get_state_set()
    names = sorted(
        Atspi.StateType(value).value_nick
        for value in range(int(Atspi.StateType.LAST_DEFINED))
        if states.contains(Atspi.StateType(value))
    )
    # On the screen, less the window's own place: the toolkit's window coordinates give a width and height that
    # still hold the window's place on the screen.
    try:
        box = accessible.get_extents(Atspi.CoordType.SCREEN)
        extents = [box.x - origin[0], box.y - origin[1], box.width, box.height]
    except Exception:  # an object without a component has no place on screen
        extents = None
    entry = {
        "role": accessible.get_role_name(),
        "extents": extents,
        "name": accessible.get_name() or "",
        "description": accessible.get_description() or "",
        "states": names,
        "children": [],
    }
    if "focused" in names:
        found.append(entry)
    if depth < MAX_DEPTH:
        for index in range(accessible.get_child_count()):
            child = accessible.get_child_at_index(index)
            if child is not None and child.get_state_set().contains(Atspi.StateType.SHOWING):
                entry["children"].append(node(child, depth + 1, found, origin))
    return entry


def dump(title):
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        if application is None:
            continue
        for window_index in range(application.get_child_count()):
            window = application.get_child_at_index(window_index)
            if window is not None and window.get_name() == title:
                focused = []
                place = window.get_extents(Atspi.CoordType.SCREEN)
                tree = node(window, 0, focused, (place.x, place.y))
                return {"focused": focused[-1] if focused else None, "tree": tree}
    return {"focused": None, "tree": None}


# One interpreter for a whole test: starting one and loading the bindings costs more than a read. No main loop
# runs, so libatspi keeps no cache and every read asks the application afresh.
def serve():
    context = GLib.MainContext.default()
    for line in sys.stdin:
        # Signals the bus delivered since the last read, lest they pile up unread.
        while context.iteration(False):
            pass
        try:
            answer = dump(line.rstrip("\n"))
        except Exception as error:  # such as an object that went away during the walk: the caller reads again
            answer = {"error": f"{type(error).__name__}: {error}"}
        print(json.dumps(answer), flush=True)
    return 0


def main():
    if sys.argv[1] == "--serve":
        return serve()
    print(json.dumps(dump(sys.argv[1])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
