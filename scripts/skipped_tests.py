#!/usr/bin/env python3
"""Prints every test a CTest run skipped, with the reason its output gives, from CTest's JUnit file
(ctest --output-junit FILE): CTest's console names a skipped test but not why.

Usage: skipped_tests.py JUNIT.xml
"""
import re
import sys
import xml.etree.ElementTree as ET


def reason(output):
    """The lines that say why: those naming the skip (a GoogleTest skip's message follows its
    'Skipped' line), else the last line of the output."""
    lines = [line.strip() for line in (output or "").splitlines() if line.strip()]
    picked = []
    for i, line in enumerate(lines):
        if re.search(r"skip", line, re.I) and not line.startswith(("[ RUN", "[  SKIPPED ]")):
            picked.append(line)
            if re.search(r": Skipped$", line) and i + 1 < len(lines):
                picked.append(lines[i + 1])
    picked = list(dict.fromkeys(picked))
    return picked[:4] or lines[-1:] or ["(the test printed no reason)"]


def main(path):
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError) as e:
        print(f"skipped_tests: cannot read {path}: {e}", file=sys.stderr)
        return 0
    skipped = [case for case in root.iter("testcase")
               if case.find("skipped") is not None or case.get("status") in ("notrun", "disabled")]
    if not skipped:
        return 0
    print(f"-- {len(skipped)} skipped test(s), and why:")
    for case in skipped:
        out = case.findtext("system-out") or ""
        print(f"   {case.get('name')}: " + " / ".join(reason(out)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
