#!/usr/bin/env python3
"""Checks that #include dependencies run one way between the project's folders.

The engine's layers, bottom to top, are the folders of src/: platform, blocks, virtualizer, engine, tech,
wrapper. A file in one of them may include files of its own layer or of a layer below it, and from the
public surface include/ only the interface header orla/orla.h (the rest of include/orla/ belongs to the
front-end support library).

Front ends (every other top-level folder with sources: cli/, lv2/, windows/, support/, bench/, ...) may
include the public headers under include/ (the interface and the support library's headers), the support
library's own folder and files of their own folder, nothing of src/. Files under
include/ include only each other.

Tests may include anything at or below the layer they test: tests/<layer>/ may include src/ folders and
test folders up to that layer; tests/system/ and tests/windows/ test the whole library and may include any
layer; the tests of a front end (tests/cli/, tests/lv2/, tests/install/) may include what that front end may,
plus their own folder and the front end's folder.

Besides these rules, any cycle between folders fails the check. Quoted and angle includes that resolve to a
file of the repository are checked; others (system and third-party headers) are ignored.

  check_layers.py [--root DIR]    check a tree (default: the repository holding this script)
  check_layers.py --self-test     check the checker on a small tree with known faults
"""

import argparse
import os
import re
import sys
import tempfile

LAYERS = ["platform", "blocks", "virtualizer", "engine", "tech", "wrapper"]
RANK = {name: i for i, name in enumerate(LAYERS)}
ENGINE_PUBLIC = {"include/orla/orla.h"}
SUPPORT = ("front", "support")
WHOLE_LIBRARY_TESTS = {"system", "windows"}
NOT_SOURCE_DIRS = {"scripts", "docs", "cmake", "examples_data"}
SOURCE_EXTENSIONS = (".h", ".hh", ".hpp", ".c", ".cc", ".cpp", ".cxx", ".inl")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def group_of(rel):
    """The folder a file belongs to: ('src', layer), ('include',), ('tests', area) or ('front', name)."""
    parts = rel.split("/")
    if parts[0] == "src" and len(parts) > 2:
        return ("src", parts[1])
    if parts[0] == "include":
        return ("include",)
    if parts[0] == "tests":
        return ("tests", parts[1] if len(parts) > 2 else "")
    return ("front", parts[0])


def describe(group):
    return "/".join(group) if group[0] != "front" else group[1]


def source_files(root):
    for top in sorted(os.listdir(root)):
        path = os.path.join(root, top)
        if top.startswith(".") or top.startswith("build") or top in NOT_SOURCE_DIRS:
            continue
        if not os.path.isdir(path):
            continue
        for directory, dirs, files in os.walk(path):
            dirs[:] = sorted(d for d in dirs if not d.startswith("."))
            for name in sorted(files):
                if name.endswith(SOURCE_EXTENSIONS):
                    full = os.path.join(directory, name)
                    yield os.path.relpath(full, root).replace(os.sep, "/")


def search_roots(group):
    """Include directories the build may give a file of this group, in search order. src/ comes last for
    every group, so that an engine header reached from a front end is found and reported, not ignored."""
    kind = group[0]
    if kind == "src":
        return ["src", "include"]
    if kind == "include":
        return ["include", "src"]
    if kind == "tests":
        roots = ["tests", "src", "include"]
        if group[1] and group[1] not in RANK and group[1] not in WHOLE_LIBRARY_TESTS:
            roots.insert(0, group[1])  # a front end's tests see that front end's headers
        return roots
    return ["include", group[1], "src"]


def resolve(root, rel, quoted, name):
    candidates = []
    if quoted:
        candidates.append(os.path.join(os.path.dirname(rel), name))
    candidates += [os.path.join(r, name) for r in search_roots(group_of(rel))]
    for c in candidates:
        c = os.path.normpath(c).replace(os.sep, "/")
        if not c.startswith("..") and os.path.isfile(os.path.join(root, c)):
            return c
    return None


def verdict(source, target):
    """None when source may include target, else the reason it may not."""
    sg, tg = group_of(source), group_of(target)
    if sg == tg:
        return None
    if sg[0] == "src":
        if tg[0] == "src":
            if RANK.get(tg[1], 99) <= RANK.get(sg[1], -1):
                return None
            return "runs upward from %s to %s" % (sg[1], tg[1])
        if target in ENGINE_PUBLIC:
            return None
        if tg[0] == "include":
            return "the engine includes %s, a front-end header, not the interface header" % target
        return "the engine includes %s" % describe(tg)
    if sg[0] == "include":
        return "the public headers include %s" % describe(tg)
    if sg[0] == "front":
        if tg[0] == "include" or tg == SUPPORT:
            return None
        return "front end %s includes %s" % (sg[1], describe(tg))
    # tests
    area = sg[1]
    if tg[0] == "include":
        return None
    if area in WHOLE_LIBRARY_TESTS:
        return None if tg[0] in ("src", "tests") else "tests/%s includes front end %s" % (area, describe(tg))
    if area in RANK:
        layer = tg[1] if tg[0] in ("src", "tests") else None
        if tg == ("tests", ""):
            return None
        if layer in RANK and RANK[layer] <= RANK[area]:
            return None
        return "tests of %s include %s, above the layer they test" % (area, describe(tg))
    # a front end's tests (or a top-level test helper)
    if tg == ("front", area) or tg == SUPPORT or tg == ("tests", ""):
        return None
    return "tests/%s include %s" % (area or ".", describe(tg))


def cycles(edges):
    """Strongly connected groups of more than one folder (Tarjan)."""
    index, low, stack, on, out = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                out.append(sorted(component))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    return out


def check(root):
    problems = []
    edges = {}
    witness = {}
    for rel in source_files(root):
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = resolve(root, rel, m.group(1) == '"', m.group(2))
                if target is None:
                    continue
                reason = verdict(rel, target)
                if reason:
                    problems.append('%s:%d: #include "%s" (%s): %s' % (rel, number, m.group(2), target, reason))
                a, b = describe(group_of(rel)), describe(group_of(target))
                if a != b:
                    edges.setdefault(a, set()).add(b)
                    witness.setdefault((a, b), "%s:%d" % (rel, number))
    for component in cycles(edges):
        links = ["%s -> %s (%s)" % (a, b, witness[(a, b)])
                 for a in component for b in sorted(edges.get(a, ())) if b in component]
        problems.append("include cycle between %s: %s" % (", ".join(component), "; ".join(links)))
    return problems


def self_test():
    files = {
        "include/orla/orla.h": "",
        "include/orla/support.h": '#include "orla/orla.h"\n',
        "src/blocks/a.h": '#include "blocks/b.h"\n#include "platform/p.h"\n',
        "src/blocks/b.h": '#include "engine/e.h"\n',                 # upward
        "src/platform/p.h": "#include <cstdint>\n",
        "src/engine/e.h": '#include "blocks/a.h"\n#include "orla/orla.h"\n#include "orla/support.h"\n',
        "src/wrapper/w.cpp": '#include "tech/t.h"\n',
        "src/tech/t.h": '#include "wrapper/w.h"\n',                  # upward, and a cycle with wrapper
        "src/wrapper/w.h": "",
        "cli/main.cpp": '#include "local.h"\n#include "orla/support.h"\n#include "engine/e.h"\n',  # src
        "cli/local.h": "",
        "tests/blocks/a_test.cpp": '#include "blocks/a.h"\n#include "virtualizer/v.h"\n',  # above
        "tests/engine/rig.h": '#include "engine/e.h"\n',
        "tests/tech/t_test.cpp": '#include "engine/rig.h"\n#include "tech/t.h"\n',
        "tests/system/s_test.cpp": '#include "wrapper/w.h"\n',
        "tests/cli/tool.cpp": '#include "local.h"\n#include "orla/orla.h"\n',
        "src/virtualizer/v.h": "",
    }
    expected = [
        ("src/blocks/b.h", "runs upward from blocks to engine"),
        ("src/engine/e.h", "a front-end header"),
        ("src/tech/t.h", "runs upward from tech to wrapper"),
        ("cli/main.cpp", "front end cli includes src/engine"),
        ("tests/blocks/a_test.cpp", "above the layer they test"),
        ("include cycle between", "src/tech, src/wrapper"),
        ("include cycle between", "src/blocks, src/engine"),
    ]
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        problems = check(root)
    ok = True
    for where, what in expected:
        if not any(p.startswith(where) and what in p for p in problems):
            print("self-test: no report of %s: %s" % (where, what))
            ok = False
    if len(problems) != len(expected):
        print("self-test: expected %d reports, got %d:" % (len(expected), len(problems)))
        for p in problems:
            print("  " + p)
        ok = False
    print("self-test %s" % ("passed" if ok else "FAILED"))
    return 0 if ok else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    problems = check(args.root)
    for p in problems:
        print(p)
    if problems:
        print("%d include(s) against the layer rules" % len(problems))
        return 1
    print("includes run one way: no upward include, no cycle")
    return 0


if __name__ == "__main__":
    sys.exit(main())
