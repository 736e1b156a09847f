# SPDX-License-Identifier: MIT
"""Prints every change of keyloom's status line as a JSON line with the monotonic time it was
seen, polling the label every few milliseconds until killed; run in the test's session."""
import json
import sys
import time

import pyatspi


def find_status(node, depth=0):
    if node is None or depth > 30:
        return None
    if node.getRoleName() == "label" and node.description == "status":
        return node
    for child in node:
        found = find_status(child, depth + 1)
        if found is not None:
            return found
    return None


def main():
    desktop = pyatspi.Registry.getDesktop(0)
    label = None
    while label is None:
        for app in desktop:
            if app is not None and app.name == "keyloom":
                label = find_status(app)
        if label is None:
            time.sleep(0.05)
    last = None
    while True:
        name = label.name
        if name != last:
            print(json.dumps({"t": time.monotonic(), "status": name}, ensure_ascii=False),
                  flush=True)
            last = name
        time.sleep(0.002)


main()
