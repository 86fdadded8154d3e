#!/usr/bin/env python3
"""Finds co_await expressions that g++ 12 compiles wrongly.

Inside a coroutine, g++ 12 destroys twice a lambda with captures or a braced temporary
(`Request{...}`, `f({...})`) that is created in the same expression as a co_await: the
captured strings and lists lose one reference too many and the heap is corrupted later,
far from the cause. Naming the lambda or the value in a variable first avoids it.

Tests also may not call QCoro::waitFor: it never returns when the awaited task throws, so a
broken test hangs until the CTest time-out. They await tasks with awaitTask (async_test.h);
a line that waits on something other than a task says so in a comment (`// not a task`).

Usage: check_coroutines.py DIR... ; prints file:line: text for each finding, exits 1 if any.
"""
import os
import re
import sys

KEYWORDS = {"else", "do", "try", "return", "mutable", "noexcept", "const", "override", "final"}


def blank_out(src):
    """Comments and string/char literals become spaces (line breaks kept)."""
    out = []
    i, n = 0, len(src)
    while i < n:
        c = src[i]
        if src.startswith("//", i):
            j = src.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif src.startswith("/*", i):
            j = src.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", src[i:j]))
            i = j
        elif c == 'R' and src.startswith('R"', i) and (i == 0 or not (src[i - 1].isalnum() or src[i - 1] == '_')):
            m = re.match(r'R"([^(\s]*)\(', src[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = src.find(")" + m.group(1) + '"', i)
            end = n if end < 0 else end + len(m.group(1)) + 2
            out.append('"' + re.sub(r"[^\n]", " ", src[i + 1:end - 1]) + '"')
            i = end
        elif c in "\"'":
            j = i + 1
            while j < n and src[j] != c:
                j += 2 if src[j] == "\\" else 1
            out.append(c + re.sub(r"[^\n]", " ", src[i + 1:j]) + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def await_span(code, start):
    depth = 0
    i = start
    while i < len(code):
        c = code[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth < 0:
                return code[start:i]
        elif c == ";" and depth == 0:
            return code[start:i]
        i += 1
    return code[start:]


LAMBDA = re.compile(r"(^|[(,={\s])\[\s*([^\]\s][^\]]*)\]\s*(\(|\{|mutable|->)")
BRACED_ARG = re.compile(r"[(,]\s*\{")
BRACED_TYPE = re.compile(r"(->\s*)?\b([A-Za-z_][\w:]*(?:<[^<>;{}]*>)?)\s*\{")


def drop_bodies(span):
    """Blanks the bodies of lambdas and blocks (a `{` after `)`, `]` or a trailing return
    type): what they build is built when they run, not by the co_await expression."""
    out = list(span)
    i = 0
    while i < len(out):
        if out[i] == "{":
            head = "".join(out[max(0, i - 200):i]).rstrip()
            if head.endswith((")", "]", "mutable")) or re.search(r"->\s*[\w:<>, ]+$", head):
                depth, j = 0, i
                while j < len(out):
                    if out[j] == "{":
                        depth += 1
                    elif out[j] == "}":
                        depth -= 1
                        if depth == 0:
                            break
                    j += 1
                for k in range(i + 1, min(j, len(out))):
                    if out[k] != "\n":
                        out[k] = " "
                i = j
        i += 1
    return "".join(out)


def findings(code):
    for m in re.finditer(r"\bco_await\b", code):
        span = drop_bodies(await_span(code, m.end()))
        problem = None
        lm = LAMBDA.search(span)
        if lm:
            problem = "lambda with captures"
        elif BRACED_ARG.search(span):
            problem = "braced temporary"
        else:
            for b in BRACED_TYPE.finditer(span):
                if b.group(1) or b.group(2).split("::")[-1] in KEYWORDS:
                    continue
                # `) {` and `] {` are bodies; an identifier directly before `{` builds a value.
                problem = "braced temporary"
                break
        if problem:
            yield m.start(), problem


WAIT_FOR = re.compile(r"\bQCoro::waitFor\s*\(")


def wait_for_findings(src, code):
    """Lines of a test source that call QCoro::waitFor without a comment on the line."""
    for number, (text, line) in enumerate(zip(src.splitlines(), code.splitlines()), 1):
        m = WAIT_FOR.search(line)
        if not m:
            continue
        # A trailing comment is blanked out in `code` up to the line's end; a `//` in a
        # string is not (its closing quote stays).
        said = any(text.startswith("//", i) and not line[i:].strip() for i in range(m.end(), len(text)))
        if not said:
            yield number


def main(dirs):
    bad = 0
    waits = 0
    for root_dir in dirs:
        for root, _, files in os.walk(root_dir):
            for name in sorted(files):
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(root, name)
                with open(path, encoding="utf-8") as f:
                    src = f.read()
                code = blank_out(src)
                for pos, problem in findings(code):
                    line = code.count("\n", 0, pos) + 1
                    text = src.splitlines()[line - 1].strip()
                    print(f"{path}:{line}: {problem} in a co_await expression: {text}")
                    bad += 1
                if os.path.basename(os.path.normpath(root_dir)) == "tests":
                    for line in wait_for_findings(src, code):
                        print(f"{path}:{line}: QCoro::waitFor in a test: {src.splitlines()[line - 1].strip()}")
                        waits += 1
    if bad:
        print(f"{bad} co_await expression(s) build a lambda with captures or a braced temporary; "
              "g++ 12 destroys those twice. Name the value in a variable before the co_await.")
    if waits:
        print(f"{waits} test line(s) call QCoro::waitFor, which hangs when the task throws. Use "
              "mirevo::test::awaitTask, or say why on the line (e.g. `// not a task`).")
    return 1 if bad or waits else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:] or ["app", "tests"]))
