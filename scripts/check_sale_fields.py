#!/usr/bin/env python3
"""Keeps the sale's fields its own, as the design notes ask of the till's sale.

The sale (app/features/pos/sale/sale.{h,cpp}) holds the customer, amount and lines, cart,
coupon reservations, points, sale discounts, payment method, phase and the unknown mark;
every change goes through its operations, each of which asks its phase table first. This
check fails when that promise could be broken without anyone noticing:

- a data member of class Sale is declared outside its private section;
- the class names a friend, or a public operation hands out a reference or pointer that
  is not const (a way to write a field from outside);
- a file other than sale.h and sale.cpp writes one of the sale's fields (assigns it,
  changes it in place, or calls a changing method on it), by its name or through the
  till state's accessor of the same name;
- the seeding seam (Sale::seedForTests and the till state's _seedSale) is reached from
  anything but the tests, or a Sale is const_cast.

Usage: check_sale_fields.py ROOT   (the repository; app/, tests/, tools/ and bench/ are read)
Prints file:line: text for each finding; exits 1 if any.
"""
import os
import re
import sys

SALE_HEADER = "app/features/pos/sale/sale.h"
SALE_SOURCE = "app/features/pos/sale/sale.cpp"
# Where the seam may be declared or forwarded.
SEAM_HOMES = {SALE_HEADER, SALE_SOURCE, "app/features/pos/state/pos_screen_state.h",
              "app/features/pos/state/pos_state_sale.cpp"}
READ = ("app", "tests", "tools", "bench")

MUTATORS = ("push_back|append|prepend|clear|reset|erase|insert|emplace|emplace_back|emplace_hint|"
            "pop_back|pop_front|removeAt|removeFirst|removeLast|removeAll|removeOne|remove|"
            "replace|swap|resize|fill|update|merge|squeeze|chop|truncate|setText")


def strip_comment(line):
    """The code of a line without its // comment (strings are not looked into)."""
    at = line.find("//")
    return line if at < 0 else line[:at]


def class_body(text, name):
    m = re.search(r"\bclass\s+" + name + r"\b[^;{]*\{", text)
    if not m:
        return None, 0
    depth, i = 1, m.end()
    while i < len(text) and depth:
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
        i += 1
    return text[m.end():i - 1], text.count("\n", 0, m.end()) + 1


def sale_fields(root, findings):
    path = os.path.join(root, SALE_HEADER)
    with open(path, encoding="utf-8") as f:
        text = f.read()
    body, first = class_body(text, "Sale")
    if body is None:
        findings.append(f"{SALE_HEADER}:1: class Sale not found")
        return []
    fields = []
    access = "private"
    depth = 0
    member = re.compile(r"^\s*(?:static\s+)?(?:const\s+)?[\w:<>,\s]+?[\s&*]+(\w+)\s*(?:=.*|\{.*\})?;\s*$")
    for no, raw in enumerate(body.split("\n"), first):
        line = strip_comment(raw)
        stripped = line.strip()
        if depth == 0:
            a = re.match(r"^(public|private|protected)\s*:", stripped)
            if a:
                access = a.group(1)
                continue
            if re.match(r"^friend\b", stripped):
                findings.append(f"{SALE_HEADER}:{no}: the sale names a friend: {stripped}")
                continue
            declarator = re.split(r"[={]", line, 1)[0]
            if "(" not in declarator:
                m = member.match(line)
                if m and not stripped.startswith(("using", "typedef", "enum", "struct", "class")):
                    if access != "private":
                        findings.append(f"{SALE_HEADER}:{no}: a field of the sale outside its private section: {stripped}")
                    fields.append(m.group(1))
            elif access == "public":
                r = re.match(r"^(?!const\b)(?:static\s+)?[\w:<>,]+\s*[&*]+\s*\w+\s*\(", stripped)
                if r:
                    findings.append(f"{SALE_HEADER}:{no}: an operation of the sale hands out a writable reference: {stripped}")
        depth += line.count("{") - line.count("}")
    return fields


def sources(root):
    for top in READ:
        base = os.path.join(root, top)
        for d, _, names in os.walk(base):
            if "/build" in d.replace(os.sep, "/"):
                continue
            for n in names:
                if n.endswith((".h", ".cpp")):
                    full = os.path.join(d, n)
                    yield os.path.relpath(full, root).replace(os.sep, "/"), full


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    root = sys.argv[1]
    findings = []
    fields = sale_fields(root, findings)
    # The Part-named fields are named nowhere else in the app; the sale's helper members
    # (m_...) are kept by their privacy alone, their names being common elsewhere.
    named = [f for f in fields if f.startswith("_")]
    if not named:
        findings.append(f"{SALE_HEADER}:1: no fields of the sale found")
    writes = []
    if named:
        alt = "|".join(re.escape(n) for n in named)
        target = r"\b(?:" + alt + r")\b(?:\s*\(\s*\))?"
        writes = [
            re.compile(target + r"\s*(?:=(?!=)|\+=|-=|\*=|/=|\+\+|--|<<)"),
            re.compile(target + r"(?:\s*\[[^\]]*\])+\s*=(?!=)"),
            re.compile(target + r"(?:\s*\[[^\]]*\])*\s*(?:\.|->)\s*(?:" + MUTATORS + r")\s*\("),
            re.compile(target + r"\s*\.\s*text\s*(?:=(?!=)|\+=)"),
            re.compile(r"(?:\+\+|--)\s*" + target),
            re.compile(r"std::(?:swap|exchange)\s*\(\s*(?:[\w.>()-]*(?:\.|->))?" + target),
        ]
    seam = re.compile(r"\b(?:seedForTests|_seedSale)\b")
    cast = re.compile(r"const_cast\s*<\s*(?:mirevo::)?Sale\b")
    for rel, full in sorted(sources(root)):
        if rel in (SALE_HEADER, SALE_SOURCE):
            continue
        with open(full, encoding="utf-8", errors="replace") as f:
            for no, raw in enumerate(f, 1):
                line = strip_comment(raw.rstrip("\n"))
                for w in writes:
                    if w.search(line):
                        findings.append(f"{rel}:{no}: writes a field of the sale: {raw.strip()}")
                        break
                if seam.search(line) and not rel.startswith("tests/") and rel not in SEAM_HOMES:
                    findings.append(f"{rel}:{no}: seeds the sale outside the tests: {raw.strip()}")
                if cast.search(line):
                    findings.append(f"{rel}:{no}: casts the sale's constness away: {raw.strip()}")
    for finding in findings:
        print(finding)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
