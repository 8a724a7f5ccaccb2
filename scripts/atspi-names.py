#!/usr/bin/python3
"""Walks the Kavira window's accessibility tree over AT-SPI, as a screen reader does, and fails on
a control without a name. Run by scripts/check-accessibility inside its D-Bus session.

The argument names the place: "first-page" or "vault". For the vault, the folder list and the
entry list must be lists whose items are named (folder name and count; entry title and login).
"""
import sys
import time

import pyatspi

CONTROLS = {
    pyatspi.ROLE_PUSH_BUTTON,
    pyatspi.ROLE_TOGGLE_BUTTON,
    pyatspi.ROLE_TEXT,
    pyatspi.ROLE_PASSWORD_TEXT,
    pyatspi.ROLE_ENTRY,
    pyatspi.ROLE_LIST,
    pyatspi.ROLE_LIST_ITEM,
    pyatspi.ROLE_IMAGE,
    pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_COMBO_BOX,
}


def find_app():
    desktop = pyatspi.Registry.getDesktop(0)
    for _ in range(50):
        for app in desktop:
            if app is not None and app.name and app.name.lower() in ("kavira", "app"):
                return app
        time.sleep(0.2)
    names = [a.name for a in desktop if a is not None]
    sys.exit(f"atspi-names: no Kavira application on the AT-SPI bus (found {names})")


def walk(node, depth=0, out=None):
    if out is None:
        out = []
    try:
        states = node.getState()
        showing = states.contains(pyatspi.STATE_SHOWING)
    except Exception:
        return out
    if not showing and depth > 2:
        return out
    out.append((depth, node))
    for child in node:
        if child is not None:
            walk(child, depth + 1, out)
    return out


def main():
    place = sys.argv[1] if len(sys.argv) > 1 else "vault"
    app = find_app()
    nodes = walk(app)
    nameless = []
    lists = []
    for depth, node in nodes:
        role = node.getRole()
        name = (node.name or "").strip()
        print(f"{'  ' * depth}{node.getRoleName()}: {name!r}")
        if role in CONTROLS and not name:
            nameless.append(f"{node.getRoleName()} under {node.parent.getRoleName() if node.parent else '?'}")
        if role == pyatspi.ROLE_LIST:
            lists.append(node)
    failures = [f"nameless {n}" for n in nameless]
    if place == "vault":
        by_name = {node.name: node for node in lists}
        for wanted, items in (("Folders", ["Trash, 0", "No Folder, 0", "Mail, 2"]),
                              ("Items", ["Webmail, reader@example.com", "Bank, reader-42"])):
            found = by_name.get(wanted)
            if found is None:
                failures.append(f"no list named {wanted!r} (lists: {list(by_name)})")
                continue
            children = [c.name for c in found if c is not None and c.getRole() == pyatspi.ROLE_LIST_ITEM]
            for item in items:
                if item not in children:
                    failures.append(f"{wanted!r} has no item {item!r} (items: {children})")
    print(f"atspi-names {place}: {len(nodes)} nodes read")
    if failures:
        print("\n".join(f"atspi-names {place}: {f}" for f in failures))
        sys.exit(1)
    print(f"atspi-names {place}: every control is named")


if __name__ == "__main__":
    main()
