#!/usr/bin/env python3
"""Checks trackgen: two runs over the same descriptions write the same files, byte for byte, and
every description gives its file.
    check_trackgen.py <trackgen> <scratch folder> <description.xml>...
"""
import os
import shutil
import subprocess
import sys


def generate(tool, folder, descriptions):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    subprocess.run([tool, folder] + descriptions, check=True, stdout=subprocess.DEVNULL)
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as handle:
                files[os.path.relpath(path, folder)] = handle.read()
    return files


def main(argv):
    if len(argv) < 4:
        print(__doc__)
        return 2
    tool, scratch, descriptions = argv[1], argv[2], argv[3:]
    first = generate(tool, os.path.join(scratch, "first"), descriptions)
    second = generate(tool, os.path.join(scratch, "second"), descriptions)
    failures = []
    if first != second:
        failures.append("two runs wrote different files: %s" %
                        sorted(k for k in set(first) | set(second) if first.get(k) != second.get(k)))
    if len(first) != len(descriptions):
        failures.append("%d files for %d descriptions" % (len(first), len(descriptions)))
    for failure in failures:
        print("FAIL: " + failure)
    print("%d passed, %d failed" % (0 if failures else 1, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
