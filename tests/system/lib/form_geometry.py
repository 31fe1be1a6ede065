#!/usr/bin/env python3
"""The main window's layout as the end-to-end tests need it, read from the
form's text description, so that no script carries a copy of a size or a
place that the form decides.

    form_geometry.py [FORM]

prints one line per quantity, its name and its values (client coordinates in
units, which are pixels at scale 1 and at 96 DPI):

    FORM_WIDTH 368            the client area
    FORM_STRIP_HEIGHT 28      the page headers' strip
    FORM_HEADER_LEFT 0 92     one value per page header, left to right
    FORM_BUTTON_TOP 28 78 ... one value per chapter button, top to bottom
    FORM_PAGE_TOP 28          the reader page (the web view)

From python: `import form_geometry; form_geometry.read()` gives the same
names (without FORM_) in a dict. FORM defaults to the program's own form.
"""
import pathlib
import sys

DEFAULT_FORM = pathlib.Path(__file__).resolve().parents[3] / "src" / "program" / "Unit2.form"


class Node:
    def __init__(self, name, kind, parent):
        self.name, self.kind, self.parent = name, kind, parent
        self.properties = {}
        self.children = []

    def number(self, key, default=None):
        value = self.properties.get(key)
        if value is None:
            if default is None:
                raise ValueError("%s has no %s" % (self.name, key))
            return default
        return int(round(float(value)))

    def of_kind(self, kind):
        return [c for c in self.children if c.kind == kind]


def parse(text):
    """The tree of objects with their one-line properties. Collections
    (`<` ... `>`) and lists (`(` ... `)`) spread over lines are passed over:
    nothing of the layout lives in them."""
    root = Node("", "", None)
    node = root
    closing = []  # the brackets still open, innermost last
    for line in text.splitlines():
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        if closing:
            if line.endswith(closing[-1]) and not line.startswith("item"):
                closing.pop()
            elif line in ("<", "("):
                closing.append(">" if line == "<" else ")")
            continue
        if line.startswith(("object ", "inherited ", "inline ")):
            name, _, kind = line.split(None, 1)[1].partition(":")
            child = Node(name.strip(), kind.strip(), node)
            node.children.append(child)
            node = child
        elif line == "end":
            if node.parent is None:
                raise ValueError("an end without its object")
            node = node.parent
        elif "=" in line:
            key, _, value = (part.strip() for part in line.partition("="))
            if value in ("<", "("):
                closing.append(">" if value == "<" else ")")
            else:
                node.properties[key] = value.strip('"')
    if node is not root or closing:
        raise ValueError("the form ends inside an object")
    if len(root.children) != 1:
        raise ValueError("the form holds %d top objects, not one" % len(root.children))
    return root.children[0]


def geometry(form):
    tabs = form.of_kind("TTabControl")
    if len(tabs) != 1:
        raise ValueError("the form has %d tab controls, not one" % len(tabs))
    items = tabs[0].of_kind("TTabItem")
    if len(items) != 2:
        raise ValueError("the tab control has %d pages, not two" % len(items))
    strip = max(item.number("Size.Height") for item in items)
    lefts, left = [], 0
    for item in items:
        lefts.append(left)
        left += item.number("Size.Width")
    buttons = items[0].of_kind("TButton")
    pages = items[1].of_kind("TWebBrowser")
    if not buttons or len(pages) != 1:
        raise ValueError("the first page holds no buttons, or the second no web view")
    page = pages[0]
    return {
        "WIDTH": [form.number("ClientWidth")],
        "HEIGHT": [form.number("ClientHeight")],
        "STRIP_HEIGHT": [strip],
        "HEADER_LEFT": lefts,
        "HEADER_WIDTH": [item.number("Size.Width") for item in items],
        "BUTTON_LEFT": [b.number("Position.X", 0) for b in buttons],
        "BUTTON_TOP": [strip + b.number("Position.Y", 0) for b in buttons],
        "BUTTON_WIDTH": [b.number("Size.Width") for b in buttons],
        "BUTTON_HEIGHT": [b.number("Size.Height") for b in buttons],
        "PAGE_TOP": [strip + page.number("Position.Y", 0)],
        "PAGE_WIDTH": [page.number("Size.Width")],
        "PAGE_HEIGHT": [page.number("Size.Height")],
    }


def read(path=DEFAULT_FORM):
    return geometry(parse(pathlib.Path(path).read_text(encoding="utf-8")))


def main(argv):
    path = argv[1] if len(argv) > 1 else DEFAULT_FORM
    try:
        values = read(path)
    except (OSError, ValueError) as error:
        print("form_geometry: %s: %s" % (path, error), file=sys.stderr)
        return 1
    for name, numbers in values.items():
        print("FORM_" + name, *numbers)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
