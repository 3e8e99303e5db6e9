#!/usr/bin/env python3
"""Fails when an object-library type id of the catalogue appears as a bare number elsewhere.

The catalogue (Source/GameUtils/tLibraryTypes.h) names each type id the game recognises once;
everywhere else the code uses the names. This check reads the ids from the catalogue's
"constexpr uint32_t kName = 0x...u;" lines, then scans the C++ files under the given folders
(comments left out) for any hex literal of the same value, however it is spelled (case, leading
zeros, suffix). Test folders are skipped. It also fails on a constant that only renames a catalogued
name ("constexpr uint32_t kMine = librarytypes::kGlueHandle;"), in the game, the engine, the tests,
the benchmarks, the fuzz targets and the tools alike: the code names the catalogue directly.
--plant FILE adds one line holding a catalogued id to FILE's text first, so that a test can show a bare id is caught; --expect-failure turns the verdict
around for that test.
"""
import argparse
import os
import re
import sys

CATALOGUE = os.path.join("Source", "GameUtils", "tLibraryTypes.h")
SCANNED = ("Source", "kz")
# Renames of a catalogued name are looked for here too, test folders included.
RENAME_SCANNED = ("Source", "kz", "tests", "bench", "fuzz", "tools")
EXTENSIONS = (".h", ".hpp", ".cpp", ".cc", ".inl")
SKIPPED_FOLDERS = {"tests", "test"}

CONSTANT = re.compile(r"constexpr\s+uint32_t\s+(k\w+)\s*=\s*(0[xX][0-9a-fA-F]+)[uU]?\s*;")
HEX = re.compile(r"(?<![\w.])0[xX]([0-9a-fA-F]+)(?:[uUlL]{0,3})(?![\w.])")
BLOCK_COMMENT = re.compile(r"/\*.*?\*/", re.DOTALL)
LINE_COMMENT = re.compile(r"//[^\n]*")
# A constant declared as nothing but a catalogued name: "constexpr uint32_t kMine = librarytypes::kName;".
RENAME = re.compile(
    r"\b(?:constexpr|const)\b[^;=(){}]*?\b(k[A-Z]\w*)\s*(?:=\s*|\{\s*)(?:::)?librarytypes::(k\w+)\s*\}?\s*;")


def read_catalogue(root):
    ids = {}
    with open(os.path.join(root, CATALOGUE), encoding="utf-8") as text:
        for match in CONSTANT.finditer(text.read()):
            name, literal = match.groups()
            value = int(literal, 16)
            if value in ids:
                raise SystemExit(f"{CATALOGUE}: {literal} is named twice ({ids[value]} and {name})")
            ids[value] = name
    return ids


def without_comments(text):
    # A block comment keeps its line breaks so that line numbers stay right.
    text = BLOCK_COMMENT.sub(lambda m: "\n" * m.group(0).count("\n"), text)
    return LINE_COMMENT.sub("", text)


def scanned_files(root, folders=SCANNED, skipped=SKIPPED_FOLDERS):
    for folder in folders:
        for directory, subdirs, files in os.walk(os.path.join(root, folder)):
            subdirs[:] = sorted(d for d in subdirs if d not in skipped)
            for name in sorted(files):
                if name.endswith(EXTENSIONS):
                    yield os.path.relpath(os.path.join(directory, name), root)


def bare_ids(path, text, ids):
    found = []
    for number, line in enumerate(without_comments(text).split("\n"), start=1):
        for match in HEX.finditer(line):
            value = int(match.group(1), 16)
            if value in ids:
                found.append(f"{path}:{number}: 0x{value:08X} is {ids[value]} of {CATALOGUE}")
    return found


def renames(path, text):
    found = []
    for number, line in enumerate(without_comments(text).split("\n"), start=1):
        for match in RENAME.finditer(line):
            found.append(f"{path}:{number}: {match.group(1)} renames librarytypes::{match.group(2)}: use that name")
    return found


def read_source(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
        return source.read()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("root", help="the source tree")
    parser.add_argument("--plant", metavar="FILE", help="add a line holding a catalogued id to FILE first")
    parser.add_argument("--expect-failure", action="store_true", help="succeed only when a bare id is found")
    args = parser.parse_args()

    ids = read_catalogue(args.root)
    if not ids:
        print(f"{CATALOGUE}: no type ids read", file=sys.stderr)
        return 2
    catalogue = os.path.normpath(CATALOGUE)
    planted = os.path.normpath(args.plant) if args.plant else None
    if planted and not os.path.isfile(os.path.join(args.root, planted)):
        print(f"unknown file in --plant {args.plant}", file=sys.stderr)
        return 2

    problems = []
    for path in scanned_files(args.root):
        if os.path.normpath(path) == catalogue:
            continue
        text = read_source(args.root, path)
        if os.path.normpath(path) == planted:
            text += f"\nconstexpr uint32_t kPlanted = 0x{next(iter(ids)):08x}u;\n"
        problems.extend(bare_ids(path, text, ids))
    for path in scanned_files(args.root, RENAME_SCANNED, set()):
        if os.path.normpath(path) != catalogue:
            problems.extend(renames(path, read_source(args.root, path)))

    for problem in problems:
        print(problem)
    if not problems:
        print(f"{len(ids)} catalogued type ids, none bare or renamed outside {CATALOGUE}")
    if args.expect_failure:
        return 0 if problems and (not planted or any(p.startswith(planted + ":") for p in problems)) else 1
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
