# SPDX-License-Identifier: MIT
"""Prints the accessible tree of the running keyloom as JSON lines; run in the test's session."""
import json
import sys

import pyatspi


def text_of(node):
    try:
        t = node.queryText()
        return t.getText(0, t.characterCount)
    except Exception:
        return None


def walk(node, out, depth=0):
    if node is None or depth > 30:
        return
    try:
        ext = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        extents = [ext.x, ext.y, ext.width, ext.height]
    except Exception:
        extents = None
    out.append({
        "role": node.getRoleName(),
        "name": node.name,
        "description": node.description,
        "text": text_of(node),
        "extents": extents,
    })
    for child in node:
        walk(child, out, depth + 1)


def main():
    wanted = sys.argv[1] if len(sys.argv) > 1 else "keyloom"
    desktop = pyatspi.Registry.getDesktop(0)
    out = []
    for app in desktop:
        if app is not None and app.name == wanted:
            walk(app, out)
    print(json.dumps(out, ensure_ascii=False))


main()
