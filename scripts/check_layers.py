#!/usr/bin/env python3
"""Keeps the app's layers apart, as the design notes draw them.

- nothing in app/core includes from app/features;
- only app/core/navigation (the window and its pages) includes app/shared;
- nothing in app/shared includes app/features;
- app/core outside theme/ and navigation/, the till's sale model (features/pos/sale) and
  the till's state (features/pos/state) never reach QtWidgets, neither directly nor through
  a project header they include (a header that pulls widgets in would make the "no widgets,
  tested alone" promise false without anyone noticing).

Usage: check_layers.py APP_DIR QTWIDGETS_INCLUDE_DIR
Prints file:line: text for each finding; exits 1 if any.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')

WIDGET_FREE = ("core/", "features/pos/sale/", "features/pos/state/")
WIDGET_CORE_EXCEPTIONS = ("core/theme/", "core/navigation/")


def includes(path):
    out = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for no, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                out.append((no, m.group(1), m.group(2), line.rstrip()))
    return out


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    app, qtwidgets = sys.argv[1], sys.argv[2]
    widget_headers = set(os.listdir(qtwidgets)) if os.path.isdir(qtwidgets) else set()

    sources = {}
    for root, _, names in os.walk(app):
        for n in names:
            if n.endswith((".h", ".cpp")):
                full = os.path.join(root, n)
                sources[os.path.relpath(full, app).replace(os.sep, "/")] = full

    def is_widget_header(kind, name):
        if kind != "<":
            return False
        if name.startswith("QtWidgets/"):
            return True
        return "/" not in name and name in widget_headers

    parsed = {rel: includes(full) for rel, full in sources.items()}

    # Which project files reach QtWidgets, and through which include of theirs.
    reach = {}

    def reaches_widgets(rel, seen):
        if rel in reach:
            return reach[rel]
        if rel in seen:
            return None
        seen.add(rel)
        found = None
        for no, kind, name, text in parsed.get(rel, []):
            if is_widget_header(kind, name):
                found = (no, text)
                break
            if kind == '"' and name in parsed and reaches_widgets(name, seen):
                found = (no, text + "  (reaches QtWidgets)")
                break
        reach[rel] = found
        return found

    findings = []
    for rel in sorted(parsed):
        for no, kind, name, text in parsed[rel]:
            if kind != '"':
                continue
            if rel.startswith("core/") and name.startswith("features/"):
                findings.append(f"{rel}:{no}: core includes a feature: {text}")
            if rel.startswith("core/") and not rel.startswith("core/navigation/") and name.startswith("shared/"):
                findings.append(f"{rel}:{no}: only core/navigation may include shared: {text}")
            if rel.startswith("shared/") and name.startswith("features/"):
                findings.append(f"{rel}:{no}: shared includes a feature: {text}")
        if rel.startswith(WIDGET_FREE) and not rel.startswith(WIDGET_CORE_EXCEPTIONS):
            hit = reaches_widgets(rel, set())
            if hit:
                findings.append(f"{rel}:{hit[0]}: widget-free layer includes QtWidgets: {hit[1]}")

    for f in findings:
        print(f)
    if not widget_headers:
        print(f"no QtWidgets headers at {qtwidgets}")
        return 1
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
