#!/usr/bin/python3
"""Asks CTest which cases carry the probe's labels and environment.

usage: check_test_properties.py CTEST BUILD_DIR
Each of the two labels selects both probe cases (ctest -N -L), and each case carries
both labels and both environment entries (ctest --show-only=json-v1).
"""
import json
import subprocess
import sys

PROBE = "TestPropertiesProbe."
LABELS = ["probe_first", "probe_second"]
ENVIRONMENT = ["VISTREL_PROBE_FIRST=1", "VISTREL_PROBE_SECOND=two words"]


def main(ctest, build):
    failures = []
    for label in LABELS:
        listed = subprocess.run([ctest, "--test-dir", build, "-N", "-L", label],
                                capture_output=True, text=True, check=True).stdout
        count = listed.count(PROBE)
        if count != 2:
            failures.append("ctest -N -L %s lists %d probe cases, not 2" % (label, count))
    shown = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1", "-R", PROBE],
                           capture_output=True, text=True, check=True).stdout
    tests = [t for t in json.loads(shown)["tests"] if t["name"].startswith(PROBE)]
    if len(tests) != 2:
        failures.append("%d probe cases discovered, not 2" % len(tests))
    for test in tests:
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        if props.get("LABELS") != LABELS:
            failures.append("%s: labels %r" % (test["name"], props.get("LABELS")))
        if props.get("ENVIRONMENT") != ENVIRONMENT:
            failures.append("%s: environment %r" % (test["name"], props.get("ENVIRONMENT")))
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
