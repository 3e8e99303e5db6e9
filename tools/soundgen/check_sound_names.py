#!/usr/bin/env python3
"""Fails when an event path "ZorvanKVQ/..." named in Source/ or data/ is not defined by the sound
project source data/sound/zorvankvq.xml, nor any of the names the game makes from them: each rider
voice in both voice sets the player chooses between (the track writes the set's digit, 2 or 3, over
every digit of the name), and each bike's engine sound with its throttle release ("_Rel") and its
multiplayer variant ("_Simple"). The names made from what a track holds (its materials) are checked
by the race tests, which fail on the sound service's warning for a name it does not know.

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


ENGINE = re.compile(r'engineSound="(ZorvanKVQ/[^"]+)"')
VOICE = "ZorvanKVQ/Voice-over/"


def made(names, repository):
    """The names the game makes from those named: voice sets and engine variants."""
    found = {}
    for name, where in names.items():
        if name.startswith(VOICE) and re.search(r"[0-9]", name):
            for digit in "23":
                found.setdefault(re.sub(r"[0-9]", digit, name), where + " (voice set %s)" % digit)
    bikes = os.path.join(repository, "data", "bikes")
    for file in sorted(os.listdir(bikes)) if os.path.isdir(bikes) else []:
        path = os.path.join(bikes, file)
        with open(path, encoding="utf-8", errors="replace") as text:
            for match in ENGINE.finditer(text.read()):
                for suffix in ("", "_Rel", "_Simple"):
                    found.setdefault(match.group(1) + suffix, path + " (engine sound)")
    return found


def main():
    repository = sys.argv[1]
    names = named(repository)
    for name, where in made(names, repository).items():
        names.setdefault(name, where)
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
