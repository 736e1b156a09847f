# SPDX-License-Identifier: MIT
"""Presses a push button of the running keyloom through its accessible action: no input events.
With "focus" after the name, gives the button the keyboard focus instead."""
import sys

import pyatspi


def find(node, name, depth=0):
    if node is None or depth > 30:
        return None
    if node.getRoleName() == "push button" and node.name == name:
        return node
    for child in node:
        hit = find(child, name, depth + 1)
        if hit is not None:
            return hit
    return None


desktop = pyatspi.Registry.getDesktop(0)
for app in desktop:
    if app is not None and app.name == "keyloom":
        button = find(app, sys.argv[1])
        if button is not None:
            if sys.argv[2:] == ["focus"]:
                sys.exit(0 if button.queryComponent().grabFocus() else 1)
            button.queryAction().doAction(0)
            sys.exit(0)
sys.exit(1)
