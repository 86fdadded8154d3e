#!/usr/bin/env python3
"""Git merge driver for the translation and sample-data JSON files: a deep merge of both
sides' changes, key order kept (ours first, then keys only theirs added).
Git runs it as `json_merge.py BASE OURS THEIRS` once scripts/setup-git-merge (called by
scripts/setup) has registered it as the "jsonmerge" driver; it writes the result to OURS."""
import json, sys
from collections import OrderedDict

def load(p):
    try:
        with open(p, encoding="utf-8") as f:
            return json.load(f, object_pairs_hook=OrderedDict)
    except Exception:
        return OrderedDict()

def keyed(value):
    """A list of records that each carry an "id" (sample customers, shops, games)."""
    return isinstance(value, list) and all(isinstance(x, dict) and "id" in x for x in value)


def merge_keyed(base, ours, theirs, path):
    # Records are matched by id, so two sides that each added or changed a different record
    # both keep their change.
    b = {x["id"]: x for x in base}
    t = {x["id"]: x for x in theirs}
    o = {x["id"]: x for x in ours}
    out = []
    for x in ours:
        i = x["id"]
        if i in t:
            out.append(merge(b.get(i), x, t[i], "%s[%s]" % (path, i)))
        elif not (i in b and b[i] == x):
            out.append(x)
    for x in theirs:
        if x["id"] not in o and not (x["id"] in b and b[x["id"]] == x):
            out.append(x)
    return out


def merge(base, ours, theirs, path=""):
    if isinstance(ours, dict) and isinstance(theirs, dict):
        base = base if isinstance(base, dict) else {}
        out = OrderedDict()
        for k, v in ours.items():
            if k in theirs:
                out[k] = merge(base.get(k), v, theirs[k], path + "." + k)
            elif k in base and base[k] == v:
                continue  # theirs deleted it and we did not change it
            else:
                out[k] = v
        for k, v in theirs.items():
            if k not in ours and not (k in base and base[k] == v):
                out[k] = v
        return out
    if ours == theirs:
        return ours
    if ours == base:
        return theirs
    if theirs == base:
        return ours
    if keyed(ours) and keyed(theirs):
        return merge_keyed(base if keyed(base) else [], ours, theirs, path)
    # Both changed the same text: a real conflict. Git then leaves our whole file in place
    # and marks it unmerged, so say where, or the other side's new keys are easily lost.
    sys.stderr.write("json_merge: both sides changed %s in %s\n" % (path or "the top level", sys.argv[2]))
    raise SystemExit(1)

base, ours, theirs = (load(p) for p in sys.argv[1:4])
result = merge(base, ours, theirs)
with open(sys.argv[2], "w", encoding="utf-8") as f:
    json.dump(result, f, ensure_ascii=False, indent=2)
    f.write("\n")
