#!/usr/bin/env python3
"""Fails when a game file includes the header of a higher game module.

The game's modules, low to high: game_base < game_world < game_render < game_editor < game_front
< game_program. MODULES below maps every path under Source/ to one of them (the first pattern that
matches wins; a path no pattern matches is an error, so that a new folder or top-level file is given
its module). A file may include the headers of its own module and of the ones below it; an include
of a higher module's header is an upward include. The module graph cannot see an include, so this
check reads the "#include" lines themselves: "Source/..." from the tree's root, a bare name beside
the including file.

The upward includes of today are named in the allow-list, one a line "FILE -> HEADER" ("#" starts a
comment). The check fails on an upward include the list does not name, and on an entry that no
longer occurs: the list only shrinks, as the seams take its includes.

--plant FILE HEADER adds "#include "HEADER"" to FILE's text first (the file on disk is untouched),
so that a test can show a new upward include is caught; --expect-failure turns the verdict around
for that test. --list prints today's upward includes in the allow-list's form, by included header;
--summary prints their counts by module pair and by header.
"""
import argparse
import collections
import fnmatch
import os
import re
import sys

ORDER = ("game_base", "game_world", "game_render", "game_editor", "game_front", "game_program")
RANK = {module: rank for rank, module in enumerate(ORDER)}

# (pattern, module), first match wins. A pattern ending in "/" holds everything below that folder.
MODULES = (
    # The object-definition readers and property ids the race's runtime uses belong to the world,
    # though they live in the editor's folder today; the registry of the property sheet's builders
    # and the sheet's export to the menu stay the editor's.
    ("Source/gameplay/Editor/tObjectPropertyRegistry.*", "game_editor"),
    ("Source/gameplay/Editor/tObjectPropertyExport.*", "game_editor"),
    ("Source/gameplay/Editor/tObjectProperty*", "game_world"),
    ("Source/gameplay/Editor/tObjectGroupTable.*", "game_world"),
    ("Source/gameplay/Editor/", "game_editor"),
    ("Source/gameplay/render/", "game_render"),
    ("Source/gameplay/tVisibleBillboardSet.*", "game_render"),
    ("Source/gameplay/settings/", "game_base"),
    # The driving line's projection onto the track is Track's own member: the world's.
    ("Source/gameplay/drivingline/tTrackProjection.cpp", "game_world"),
    ("Source/gameplay/drivingline/", "game_base"),
    ("Source/gameplay/track/", "game_world"),
    ("Source/gameplay/race/", "game_world"),
    ("Source/gameplay/bike/", "game_world"),
    ("Source/gameplay/managers/", "game_world"),
    ("Source/gameplay/logic/", "game_world"),
    ("Source/gameplay/camera/", "game_world"),
    ("Source/gameplay/replay/", "game_world"),
    ("Source/gameplay/trackfile/", "game_world"),
    # The shared functions that read or change the track's placed objects (their track data, the
    # glue groups, the ghost transparency of placed objects) are the world's.
    ("Source/GameUtils/tGameUtilsTrackObjects.cpp", "game_world"),
    ("Source/GameUtils/tGameUtilsGhosts.cpp", "game_world"),
    ("Source/GameUtils/", "game_base"),
    ("Source/metagame/", "game_base"),
    ("Source/content/", "game_base"),
    ("Source/ContentSupport/", "game_base"),
    ("Source/GameModeSupport/", "game_world"),
    # The generic queue is the base's; the operations on the track, its objects and bikes are the
    # world's; the others (menus, game states, sharing, online) are the front's.
    ("Source/DelayedOperation/tDelayedOperation.h", "game_base"),
    ("Source/DelayedOperation/tDelayedOperationQueue.*", "game_base"),
    ("Source/DelayedOperation/tDOObjectAdd.*", "game_world"),
    ("Source/DelayedOperation/tDOObjectDelete.*", "game_world"),
    ("Source/DelayedOperation/tDOObjectDeleteDebris.*", "game_world"),
    ("Source/DelayedOperation/tDOObjectModify.*", "game_world"),
    ("Source/DelayedOperation/tDOObjectBreak.*", "game_world"),
    ("Source/DelayedOperation/tDOObjectIdChange.*", "game_world"),
    ("Source/DelayedOperation/tObjectModification.*", "game_world"),
    ("Source/DelayedOperation/tDebrisRemovalList.*", "game_world"),
    ("Source/DelayedOperation/tDOBikeModify.*", "game_world"),
    ("Source/DelayedOperation/tDORemoveBike.*", "game_world"),
    ("Source/DelayedOperation/tDOTrackReset.*", "game_world"),
    ("Source/DelayedOperation/tDOTrackFinished.*", "game_world"),
    ("Source/DelayedOperation/tDOTrackPause.*", "game_world"),
    ("Source/DelayedOperation/", "game_front"),
    ("Source/UserInterface/", "game_front"),
    ("Source/GameStates/", "game_front"),
    ("Source/multiplayer/", "game_front"),
    ("Source/stats/", "game_front"),
    ("Source/sharing/", "game_front"),
    ("Source/GMVOnlineService/", "game_front"),
    ("Source/Velby/", "game_front"),
    ("Source/steam/", "game_front"),
    ("Source/SnsGraph/", "game_front"),
    ("Source/Facebook/", "game_front"),
    ("Source/Youtube/", "game_front"),
    # The files at the top of Source/, one by one: the controls' tables are the base's; the game
    # object with its loading screen, menu input and system events is the front's; the program,
    # its start-up, loops, threads and the headless runs are the program's.
    ("Source/tGameControls.h", "game_base"),
    ("Source/tGameControlNames.*", "game_base"),
    ("Source/tControlLayout.*", "game_base"),
    ("Source/tGameBase*", "game_front"),
    ("Source/tLoadThread.*", "game_front"),
    ("Source/tLoaderThread.*", "game_front"),
    ("Source/tLoadingHandshake.*", "game_front"),
    ("Source/tMenuInput.*", "game_front"),
    ("Source/tScreenShotCall.*", "game_front"),
    ("Source/tSystemEventHandler.*", "game_front"),
    ("Source/tProgram.*", "game_program"),
    ("Source/tMainLoop.*", "game_program"),
    ("Source/tMainThread.*", "game_program"),
    ("Source/tWorkerThreads.*", "game_program"),
    ("Source/tMenuRobot.*", "game_program"),
    ("Source/tDemoRun.*", "game_program"),
    ("Source/tOnlineDemoRun.*", "game_program"),
    ("Source/tSharingDemoRun.*", "game_program"),
    ("Source/tPadStandIn.*", "game_program"),
    ("Source/tRaceResultLine.*", "game_program"),
    ("Source/tCommandLine.*", "game_program"),
    ("Source/tDisplayModeChoice.*", "game_program"),
    ("Source/tFrameStatistics.*", "game_program"),
    ("Source/main.cpp", "game_program"),
)

EXTENSIONS = (".h", ".hpp", ".cpp", ".cc", ".inl")
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.MULTILINE)
BLOCK_COMMENT = re.compile(r"/\*.*?\*/", re.DOTALL)


def module_of(path):
    """The module of a path under Source/ ("/" separators), or None when no pattern holds it."""
    for pattern, module in MODULES:
        if pattern.endswith("/") and path.startswith(pattern):
            return module
        if fnmatch.fnmatchcase(path, pattern):
            return module
    return None


def game_files(root):
    for directory, subdirs, files in os.walk(os.path.join(root, "Source")):
        subdirs.sort()
        for name in sorted(files):
            if name.endswith(EXTENSIONS):
                yield os.path.relpath(os.path.join(directory, name), root).replace(os.sep, "/")


def includes(root, path, text):
    """The game headers a file includes, as paths from the root; others (engine, system) are left out."""
    found = []
    for name in INCLUDE.findall(BLOCK_COMMENT.sub("", text)):
        if name.startswith("Source/"):
            found.append(os.path.normpath(name).replace(os.sep, "/"))
            continue
        beside = os.path.normpath(os.path.join(os.path.dirname(path), name)).replace(os.sep, "/")
        if beside.startswith("Source/") and os.path.isfile(os.path.join(root, beside)):
            found.append(beside)
    return found


def read_allowed(path):
    """{(FILE, HEADER): line number} from the allow-list; a line not of the form FILE -> HEADER is an error."""
    allowed = {}
    with open(path, encoding="utf-8") as text:
        for number, line in enumerate(text, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            source, arrow, header = (word.strip() for word in line.partition("->"))
            if not arrow or not source or not header or " " in source or " " in header:
                raise ValueError(f"{path}:{number}: an allowed include is one line FILE -> HEADER")
            if (source, header) in allowed:
                raise ValueError(f"{path}:{number}: {source} -> {header} is named twice")
            allowed[(source, header)] = number
    return allowed


def upward_includes(root, plant=None):
    """(sorted [(FILE, HEADER)] of every upward include, [paths no pattern maps])."""
    upward = set()
    unmapped = []
    for path in game_files(root):
        low = module_of(path)
        if low is None:
            unmapped.append(path)
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            text = source.read()
        if plant and plant[0] == path:
            text += f'\n#include "{plant[1]}"\n'
        for header in includes(root, path, text):
            high = module_of(header)
            if high is None:
                unmapped.append(header)
            elif RANK[high] > RANK[low]:
                upward.add((path, header))
    return sorted(upward), sorted(set(unmapped))


def print_list(upward):
    by_header = collections.defaultdict(list)
    for source, header in upward:
        by_header[header].append(source)
    for header in sorted(by_header, key=lambda h: (-len(by_header[h]), h)):
        print(f"# {header} ({module_of(header)})")
        for source in by_header[header]:
            print(f"{source} -> {header}")


def print_summary(upward):
    pairs = collections.Counter((module_of(s), module_of(h)) for s, h in upward)
    headers = collections.Counter(h for _, h in upward)
    print(f"{len(upward)} upward includes")
    for (low, high), count in sorted(pairs.items(), key=lambda item: (RANK[item[0][0]], RANK[item[0][1]])):
        print(f"  {low} -> {high}: {count}")
    print(f"{len(headers)} headers included from below their module")
    for header, count in sorted(headers.items(), key=lambda item: (-item[1], item[0])):
        print(f"  {count:4d} {header} ({module_of(header)})")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("root", help="the source tree")
    parser.add_argument("--allowed", help="allow-list of today's upward includes, FILE -> HEADER a line")
    parser.add_argument("--plant", nargs=2, metavar=("FILE", "HEADER"), help='add #include "HEADER" to FILE first')
    parser.add_argument("--expect-failure", action="store_true",
                        help="succeed only when the planted include is caught as a new upward include")
    parser.add_argument("--list", action="store_true", help="print the upward includes in the allow-list's form")
    parser.add_argument("--summary", action="store_true", help="print the upward includes' counts")
    args = parser.parse_args()

    try:
        allowed = read_allowed(args.allowed) if args.allowed else {}
    except (OSError, ValueError) as error:
        print(error, file=sys.stderr)
        return 2
    plant = None
    if args.plant:
        plant = tuple(os.path.normpath(p).replace(os.sep, "/") for p in args.plant)
        if not os.path.isfile(os.path.join(args.root, plant[0])) or module_of(plant[0]) is None:
            print(f"unknown game file in --plant {args.plant[0]}", file=sys.stderr)
            return 2
        if plant in allowed:
            print(f"--plant {plant[0]} {plant[1]} is allowed already: plant another include", file=sys.stderr)
            return 2

    upward, unmapped = upward_includes(args.root, plant)
    if args.list:
        print_list(upward)
        return 0
    if args.summary:
        print_summary(upward)
        return 0

    new = [pair for pair in upward if pair not in allowed]
    occurring = set(upward)
    stale = sorted((pair for pair in allowed if pair not in occurring), key=allowed.get)
    for path in unmapped:
        print(f"{path}: no game module holds this path (name it in MODULES of {os.path.basename(__file__)})")
    for source, header in new:
        print(f"upward include: {source} ({module_of(source)}) -> {header} ({module_of(header)})")
    for source, header in stale:
        print(f"{args.allowed}:{allowed[(source, header)]}: {source} -> {header} no longer occurs: "
              "take it off the list")
    if not (unmapped or new or stale):
        print(f"{len(upward)} upward includes, each on the allow-list; no new one")
    if args.expect_failure:
        return 0 if plant and plant in new else 1
    return 1 if unmapped or new or stale else 0


if __name__ == "__main__":
    sys.exit(main())
