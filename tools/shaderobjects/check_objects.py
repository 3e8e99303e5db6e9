#!/usr/bin/env python3
"""Writes the shader objects of the lists given with the shaderobjects tool, then compiles the
GLSL of every object for its stage with glslangValidator and links the objects each "link" line
names (the stages a technique uses together). A folder in place of a list stands for the shader
definition files under it, whose techniques give the objects and links.

    check_objects.py <shaderobjects> <glslangValidator> <bindings.glsl> <work folder> <list | folder>...
"""
import os
import subprocess
import sys

EXTENSIONS = {"vertex": ".vert", "pixel": ".frag", "geometry": ".geom"}


def read_lists(paths):
    objects, links = [], []
    for path in paths:
        with open(path, encoding="utf-8") as f:
            for line in f:
                fields = line.split("#", 1)[0].split()
                if not fields:
                    continue
                if fields[0] == "link":
                    links.append(fields[1:])
                else:
                    objects.append(fields[0])
    return objects, links


def extract(object_path, folder):
    """The object's GLSL as a file named for its stage; None when the object is malformed."""
    with open(object_path, encoding="utf-8") as f:
        text = f.read()
    header, marker, source = text.partition("\nglsl\n")
    stage = None
    for line in header.splitlines():
        if line.startswith("stage "):
            stage = line.split()[1]
    if not marker or stage not in EXTENSIONS:
        return None
    path = os.path.join(folder, os.path.basename(object_path) + EXTENSIONS[stage])
    with open(path, "w", encoding="utf-8") as f:
        f.write(source)
    return path


def main(argv):
    if len(argv) < 6:
        print(__doc__, file=sys.stderr)
        return 2
    tool, validator, bindings, work = argv[1:5]
    lists = argv[5:]
    objects_folder = os.path.join(work, "objects")
    glsl_folder = os.path.join(work, "glsl")
    os.makedirs(objects_folder, exist_ok=True)
    os.makedirs(glsl_folder, exist_ok=True)
    arguments, list_files = [], []
    for index, item in enumerate(lists):
        if os.path.isdir(item):
            arguments += ["--definitions", item]
            listed = subprocess.run([tool, "--list", item], check=True, capture_output=True, text=True).stdout
            list_file = os.path.join(work, f"definitions{index}.txt")
            with open(list_file, "w", encoding="utf-8") as f:
                f.write(listed)
            list_files.append(list_file)
        else:
            arguments.append(item)
            list_files.append(item)
    subprocess.run([tool, objects_folder, bindings, *arguments], check=True)
    names, links = read_lists(list_files)
    failures = 0
    sources = {}
    for name in names:
        path = extract(os.path.join(objects_folder, name), glsl_folder)
        if path is None:
            print(f"{name}: not a shader object", file=sys.stderr)
            failures += 1
            continue
        sources[name] = path
        run = subprocess.run([validator, path], capture_output=True, text=True)
        if run.returncode != 0:
            print(f"{name}: does not compile\n{run.stdout}{run.stderr}", file=sys.stderr)
            failures += 1
    for group in links:
        missing = [name for name in group if name not in sources]
        if missing:
            print(f"link {' '.join(group)}: unknown {' '.join(missing)}", file=sys.stderr)
            failures += 1
            continue
        run = subprocess.run([validator, "-l", *[sources[name] for name in group]], capture_output=True, text=True)
        if run.returncode != 0:
            print(f"link {' '.join(group)}: does not link\n{run.stdout}{run.stderr}", file=sys.stderr)
            failures += 1
    print(f"{len(sources)} objects compiled, {len(links)} groups linked, {failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
