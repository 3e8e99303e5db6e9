#!/usr/bin/env python3
"""Checks trackgen: two runs over the same descriptions write the same files, byte for byte, every
description gives its track file, and every scene-object file the library names and the base world
are written; trackgen shows only its summary line on standard output and nothing on standard error.
    check_trackgen.py <trackgen> <skygen> <scratch folder> <objectcollection.xml> <description.xml>...
The sky skygen writes comes first, as in the build: the library names its dome.
"""
import os
import re
import shutil
import subprocess
import sys

# The one-block base world every track starts on.
BASE_WORLD = {"world/main.world", "world/main0x0.gfx"}


def generate(tool, skygen, folder, library, descriptions, failures):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    subprocess.run([skygen, folder], check=True)
    sky = {os.path.relpath(os.path.join(root, name), folder) for root, _, names in os.walk(folder) for name in names}
    run = subprocess.run([tool, folder, library] + descriptions, check=True, capture_output=True, text=True)
    if run.stderr or run.stdout.count("\n") != 1 or not run.stdout.startswith("trackgen: "):
        failures.append("trackgen's console: %r %r" % (run.stdout, run.stderr))
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            if os.path.relpath(path, folder) in sky:
                continue
            with open(path, "rb") as handle:
                files[os.path.relpath(path, folder)] = handle.read()
    return files


# Descriptions trackgen refuses: a file that leaves the output folder, a limit no track file keeps,
# a course too long or without its length, a row of nothing or of too many objects.
REFUSED = {
    "climbs out": '<track file="../outside.trk" timestamp="0"/>',
    "absolute": '<track file="/tmp/trackgen-absolute.trk" timestamp="0"/>',
    "bronze limit": '<track file="tracks/bronze.trk" timestamp="0"><medal medal="0" faults="1" time="2"/></track>',
    "course without length": '<track file="tracks/course.trk" timestamp="0"><course spacing="20"/></track>',
    "course too long": '<track file="tracks/course.trk" timestamp="0"><course length="5000"/></track>',
    "row without type": '<track file="tracks/row.trk" timestamp="0"><row from="0" count="2"/></track>',
    "row too long": '<track file="tracks/row.trk" timestamp="0"><row type="1012" count="100000"/></track>',
}


def refusals(tool, folder, library):
    failures = []
    for name, text in REFUSED.items():
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(os.path.join(folder, "out"))
        description = os.path.join(folder, "description.xml")
        with open(description, "w", encoding="utf-8") as handle:
            handle.write(text)
        run = subprocess.run([tool, os.path.join(folder, "out"), library, description],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        tracks = [n for _, _, names in os.walk(folder) for n in names if n.endswith(".trk")]
        if run.returncode == 0 or tracks or os.path.exists("/tmp/trackgen-absolute.trk"):
            failures.append("%s: trackgen returned %d and wrote %s" % (name, run.returncode, tracks))
    return failures


def main(argv):
    if len(argv) < 6:
        print(__doc__)
        return 2
    tool, skygen, scratch, library, descriptions = argv[1], argv[2], argv[3], argv[4], argv[5:]
    with open(library, encoding="utf-8") as handle:
        named = set(re.findall(r'filename="([^"]+\.scn)"', handle.read()))
    failures = []
    first = generate(tool, skygen, os.path.join(scratch, "first"), library, descriptions, failures)
    second = generate(tool, skygen, os.path.join(scratch, "second"), library, descriptions, failures)
    if first != second:
        failures.append("two runs wrote different files: %s" %
                        sorted(k for k in set(first) | set(second) if first.get(k) != second.get(k)))
    tracks = [name for name in first if name.endswith(".trk")]
    if len(tracks) != len(descriptions):
        failures.append("%d track files for %d descriptions" % (len(tracks), len(descriptions)))
    missing = sorted(name for name in named | BASE_WORLD if name not in first)
    if not named or missing:
        failures.append("scene-object files the library names or base-world files are not written: %s" % missing)
    failures += refusals(tool, os.path.join(scratch, "refused"), library)
    for failure in failures:
        print("FAIL: " + failure)
    print("%d passed, %d failed" % (0 if failures else 1, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
