#!/usr/bin/env python3
"""Checks trackgen: two runs over the same descriptions write the same files, byte for byte, every
description gives its track file, and every scene-object file the library names and the base world
are written.
    check_trackgen.py <trackgen> <scratch folder> <objectcollection.xml> <description.xml>...
"""
import os
import re
import shutil
import subprocess
import sys

# The one-block base world every track starts on.
BASE_WORLD = {"world/main.world", "world/main0x0.gfx"}


def generate(tool, folder, library, descriptions):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    subprocess.run([tool, folder, library] + descriptions, check=True, stdout=subprocess.DEVNULL)
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as handle:
                files[os.path.relpath(path, folder)] = handle.read()
    return files


def main(argv):
    if len(argv) < 5:
        print(__doc__)
        return 2
    tool, scratch, library, descriptions = argv[1], argv[2], argv[3], argv[4:]
    with open(library, encoding="utf-8") as handle:
        named = set(re.findall(r'filename="([^"]+\.scn)"', handle.read()))
    first = generate(tool, os.path.join(scratch, "first"), library, descriptions)
    second = generate(tool, os.path.join(scratch, "second"), library, descriptions)
    failures = []
    if first != second:
        failures.append("two runs wrote different files: %s" %
                        sorted(k for k in set(first) | set(second) if first.get(k) != second.get(k)))
    tracks = [name for name in first if name.endswith(".trk")]
    if len(tracks) != len(descriptions):
        failures.append("%d track files for %d descriptions" % (len(tracks), len(descriptions)))
    missing = sorted(name for name in named | BASE_WORLD if name not in first)
    if not named or missing:
        failures.append("scene-object files the library names or base-world files are not written: %s" % missing)
    for failure in failures:
        print("FAIL: " + failure)
    print("%d passed, %d failed" % (0 if failures else 1, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
