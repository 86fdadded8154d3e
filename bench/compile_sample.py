#!/usr/bin/env python3
"""What the build's compile flags cost against plain ones, on a sample of its sources.

Run by hand on a configured build folder (its compile_commands.json and precompiled headers
built):  bench/compile_sample.py [build folder] [sources per kind] [parallel jobs]

Every sampled source is compiled twice, side by side under the same load: with the build's
own command, and with the plain one (-O2 -g, no precompiled header, the tests as optimised as
the app). Each compile's CPU (user + sys) is summed per kind (library or test source) and the
ratio printed. Objects go to a temporary folder; the compiler cache is off.
"""
import json
import os
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else 'build')
per_kind = int(sys.argv[2]) if len(sys.argv) > 2 else 12
jobs = int(sys.argv[3]) if len(sys.argv) > 3 else 2

entries = json.load(open(os.path.join(build, 'compile_commands.json')))
sources = [e for e in entries if e['file'].endswith('.cpp') and 'autogen' not in e['file'] and '/host/' not in e['file']]


def kind(path):
    return 'test' if '/tests/' in path and '/tests/support/' not in path else 'library'


sample = []
for k in ('library', 'test'):
    of_kind = [e for e in sources if kind(e['file']) == k]
    step = max(1, len(of_kind) // per_kind)
    sample += of_kind[step // 2::step][:per_kind]

out = tempfile.mkdtemp(prefix='compile-sample-')
env = dict(os.environ, CCACHE_DISABLE='1')
runs = []
for i, e in enumerate(sample):
    own = re.sub(r' -o \S+', f' -o {out}/own{i}.o', e['command'])
    plain = re.sub(r' -Winvalid-pch -include \S+', '', own).replace(' -g1', '').replace(' -O0', '')
    plain = plain.replace(f'/own{i}.o', f'/plain{i}.o')
    runs += [(i, 'own', own), (i, 'plain', plain)]


def compile_one(run):
    i, which, command = run
    times = os.path.join(out, f'{which}{i}.time')
    subprocess.run(['/usr/bin/time', '-f', '%U %S', '-o', times, 'sh', '-c', command],
                   cwd=build, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    user, system = open(times).read().split()[-2:]
    return i, which, float(user) + float(system)


with ThreadPoolExecutor(jobs) as pool:
    results = list(pool.map(compile_one, runs))

totals = {}
for i, which, cpu in results:
    totals.setdefault((kind(sample[i]['file']), which), 0.0)
    totals[(kind(sample[i]['file']), which)] += cpu
for k in ('library', 'test'):
    own, plain = totals.get((k, 'own'), 0.0), totals.get((k, 'plain'), 0.0)
    n = sum(1 for e in sample if kind(e['file']) == k)
    if plain:
        print(f'{k} sources ({n}): plain {plain:.0f} s CPU, the build\'s flags {own:.0f} s ({own / plain:.0%})')
own = sum(v for (k, w), v in totals.items() if w == 'own')
plain = sum(v for (k, w), v in totals.items() if w == 'plain')
print(f'all sampled: plain {plain:.0f} s, the build\'s flags {own:.0f} s ({own / plain:.0%})')
