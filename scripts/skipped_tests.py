#!/usr/bin/env python3
"""One line saying which tests did not run and why, from ctest's JUnit files.

    scripts/skipped_tests.py LABEL=FILE.xml...

A test skipped by GoogleTest (GTEST_SKIP) gives the first line of its
message as the reason, an end-to-end script (exit 77) its "skipped: ..."
line.  Tests with the same reason are counted together.  Prints
"skipped: none" when every test ran.
"""
import sys
import xml.etree.ElementTree as ET


def reason_of(case):
    out = (case.findtext("system-out") or "").splitlines()
    for i, line in enumerate(out):
        if line.startswith("skipped: "):
            return line[len("skipped: "):].strip()
        if line.rstrip().endswith(": Skipped") and i + 1 < len(out) and out[i + 1].strip():
            return out[i + 1].strip().rstrip(":")
    skipped = case.find("skipped")
    return skipped.get("message", "no reason given") if skipped is not None else "did not run"


def main():
    groups = {}  # (label, reason) -> test names
    total = 0
    for arg in sys.argv[1:]:
        label, _, path = arg.partition("=")
        try:
            suite = ET.parse(path).getroot()
        except (OSError, ET.ParseError) as e:
            groups.setdefault((label, "no test report (%s)" % e), [])
            continue
        for case in suite.iter("testcase"):
            total += 1
            if case.get("status") == "notrun":
                groups.setdefault((label, reason_of(case)), []).append(case.get("name"))
    if not groups:
        print("skipped: none (%d tests ran)" % total)
        return
    parts = []
    for (label, reason), names in groups.items():
        if not names:
            parts.append("%s: %s" % (label, reason))
            continue
        shown = ", ".join(names[:3]) + (", ..." if len(names) > 3 else "")
        parts.append("%s %d (%s): %s" % (label, len(names), shown, reason))
    print("skipped: %d of %d tests: %s" % (sum(len(n) for n in groups.values()), total, "; ".join(parts)))


if __name__ == "__main__":
    main()
