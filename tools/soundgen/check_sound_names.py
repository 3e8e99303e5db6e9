#!/usr/bin/env python3
"""Fails when an event path "ZorvanKVQ/..." named in Source/ or data/ is not defined by the sound
project source data/sound/zorvankvq.xml.

Usage: check_sound_names.py <repository> [--plant PATH]
--plant adds a made-up name to those found, and the check then has to fail (the check of the check).
"""
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

NAME = re.compile(r'"(ZorvanKVQ/[^"\\]+)"')


def defined(project_file):
    root = ElementTree.parse(project_file).getroot()
    project = root.get("name")
    return {"%s/%s/%s" % (project, group.get("name"), event.get("name"))
            for group in root.iter("group") for event in group.iter("event")}


def named(repository):
    found = {}
    for top in ("Source", "data"):
        for folder, _, files in os.walk(os.path.join(repository, top)):
            if os.path.abspath(folder) == os.path.abspath(os.path.join(repository, "data", "sound")):
                continue
            for name in files:
                if not name.endswith((".cpp", ".h", ".xml", ".as", ".nut", ".txt")):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as text:
                    for match in NAME.finditer(text.read()):
                        found.setdefault(match.group(1), path)
    return found


def main():
    repository = sys.argv[1]
    names = named(repository)
    planted = "--plant" in sys.argv
    if planted:
        names[sys.argv[sys.argv.index("--plant") + 1]] = "(planted)"
    known = defined(os.path.join(repository, "data", "sound", "zorvankvq.xml"))
    missing = sorted(name for name in names if name not in known)
    for name in missing:
        print("missing from data/sound/zorvankvq.xml: %s (named in %s)" % (name, names[name]))
    if not names:
        print("no event names found: the scan is broken")
        return 1
    if planted:
        return 0 if missing else 1
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
