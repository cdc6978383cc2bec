#!/usr/bin/python3
"""Prints what a screen reader reads of an application over AT-SPI: one line a node, indented by
depth, as "role | name | value | text", where value is the value interface's current value and
text the text interface's whole text (empty when the node has none). Hidden windows say so.
    atspi-tree.py APPLICATION-NAME
Exits 1 when no application of that name is on the accessibility bus."""
import sys

import pyatspi


def value_of(node):
    try:
        return "%g" % node.queryValue().currentValue
    except Exception:
        return ""


def text_of(node):
    try:
        text = node.queryText()
        return text.getText(0, text.characterCount)
    except Exception:
        return ""


def walk(node, depth, lines):
    if node is None or depth > 40:
        return
    role = node.getRoleName()
    if role == "frame" and not node.getState().contains(pyatspi.STATE_SHOWING):
        role += " (hidden)"
    lines.append("%s%s | %s | %s | %s" % ("  " * depth, role, node.name, value_of(node), text_of(node)))
    for child in node:
        walk(child, depth + 1, lines)


def main():
    desktop = pyatspi.Registry.getDesktop(0)
    for application in desktop:
        if application is not None and application.name == sys.argv[1]:
            lines = []
            walk(application, 0, lines)
            print("\n".join(lines))
            return 0
    names = [application.name for application in desktop if application is not None]
    print("no application %s among %s" % (sys.argv[1], names), file=sys.stderr)
    return 1


sys.exit(main())
