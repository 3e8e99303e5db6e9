#!/usr/bin/env python3
"""Runs the built game as a person does from a terminal and checks what it says: the usage text,
the refusal of an unknown option, the missing data, a damaged data pack, a documents folder that
cannot be written, and
a plain run whose standard output holds the log file's path only (no race is ridden).
    game_console.py <zorvan> <build data folder>
The game runs from <scratch>/game/ with <scratch>/build/data/ leading to the build's data, as run.sh
runs it from game/ beside build/data/.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

FAILURES = []


def check(condition, what, run=None):
    if not condition:
        shown = ""
        if run is not None:
            shown = "\n  status %d\n  stdout: %r\n  stderr: %r" % (run.returncode, run.stdout[-3000:], run.stderr[-3000:])
        FAILURES.append(what + shown)


def first_line(text):
    return text.split("\n", 1)[0]


def run_game(game, cwd, args, documents, extra=None, timeout=600):
    env = {key: value for key, value in os.environ.items() if not key.startswith("ZORVAN_")}
    env.pop("DISPLAY", None)
    env["ZORVAN_DOCUMENTS"] = documents
    env["ZORVAN_GFX"] = "record"
    env["ZORVAN_HEADLESS_SIZE"] = "320x180"
    env.update(extra or {})
    return subprocess.run([game] + args, cwd=cwd, env=env, capture_output=True, text=True, timeout=timeout)


def layout(scratch, data):
    """<scratch>/game and <scratch>/build/data as run.sh has them; data None leaves the data out."""
    game_dir = os.path.join(scratch, "game")
    os.makedirs(game_dir)
    if data is not None:
        os.makedirs(os.path.join(scratch, "build"))
        os.symlink(data, os.path.join(scratch, "build", "data"))
    return game_dir


def check_options(game, scratch):
    documents = os.path.join(scratch, "documents")
    cwd = layout(os.path.join(scratch, "options"), None)
    for args in (["--help"], ["-h"], ["-velby_offline_mode", "--help"]):
        run = run_game(game, cwd, args, documents)
        check(run.returncode == 0, "%s: exit status 0" % args, run)
        check(first_line(run.stdout) == "Usage: zorvan [--help] [-velby_offline_mode]", "%s: the usage line first" % args, run)
        for name in ("-velby_offline_mode", "ZORVAN_DOCUMENTS", "ZORVAN_MAX_FRAMES", "ZORVAN_MENU_ROBOT", "ZORVAN_LOG_STDOUT"):
            check(name in run.stdout, "%s: the usage names %s" % (args, name), run)
        check(run.stderr == "", "%s: nothing on standard error" % args, run)
    for args, refused in ((["--bogus"], "--bogus"), (["--help=1"], "--help=1"), (["-x", "--verbose", "--other"], "--verbose")):
        run = run_game(game, cwd, args, documents)
        check(run.returncode == 2, "%s: exit status 2" % args, run)
        check(run.stderr == "zorvan: unknown option '%s' (zorvan --help lists the options)\n" % refused,
              "%s: one line naming %s" % (args, refused), run)
        check(run.stdout == "", "%s: nothing on standard output" % args, run)
    check(not os.path.exists(documents), "no documents folder made by --help or a refusal")


def check_missing_data(game, scratch):
    root = os.path.join(scratch, "nodata")
    cwd = layout(root, None)
    documents = os.path.join(scratch, "nodata-documents")
    run = run_game(game, cwd, [], documents)
    expected = "zorvan: data not found at %s: build it with ./run.sh" % os.path.join(os.path.abspath(root), "build", "data", "data.pak")
    check(run.returncode == 1, "without data: exit status 1", run)
    check(first_line(run.stderr).startswith(expected), "without data: the path and what to run first", run)
    check(run.stderr.count("\n") == 1, "without data: one line", run)
    check(run.stdout == "", "without data: nothing on standard output", run)
    check(not os.path.exists(documents), "without data: no documents folder made")


def check_damaged_data(game, data, scratch):
    with open(os.path.join(data, "data.pak"), "rb") as handle:
        whole = handle.read()
    flips = bytearray(whole)
    chooser = random.Random(314)
    for at in chooser.sample(range(len(flips)), 200):
        flips[at] ^= 1 << chooser.randrange(8)
    one = bytearray(whole)
    one[len(one) // 2] ^= 0x10
    cases = (("cut to half", whole[:len(whole) // 2]), ("100 bytes", whole[:100]), ("empty", b""),
             ("200 flipped bytes", bytes(flips)), ("one flipped bit", bytes(one)))
    for name, bytes_ in cases:
        root = os.path.join(scratch, "damaged-" + name.replace(" ", "-"))
        cwd = layout(root, None)
        os.makedirs(os.path.join(root, "build", "data"))
        pack = os.path.join(root, "build", "data", "data.pak")
        with open(pack, "wb") as handle:
            handle.write(bytes_)
        documents = os.path.join(scratch, "damaged-documents")
        run = run_game(game, cwd, [], documents, {"ZORVAN_MAX_FRAMES": "30", "ZORVAN_MENU_ROBOT": "0"})
        said = "zorvan: data damaged: %s, reinstall or rebuild" % os.path.abspath(pack)
        check(run.returncode == 1, "%s: exit status 1" % name, run)
        check(run.stderr.endswith(said + "\n"), "%s: the pack named, with what to do, last" % name, run)
        check(run.stderr.count("data damaged") == 1, "%s: said once" % name, run)
        check(run.stdout == "", "%s: nothing on standard output" % name, run)
        check(not os.path.exists(documents), "%s: no documents folder made" % name)


def check_unwritable_documents(game, data, scratch):
    cwd = layout(os.path.join(scratch, "readonly"), data)
    cases = []
    # A path under a plain file can be written by nobody, root included.
    blocker = os.path.join(scratch, "a-file")
    with open(blocker, "w") as handle:
        handle.write("not a folder\n")
    cases.append(("a documents path under a file", os.path.join(blocker, "Documents")))
    if os.geteuid() != 0:
        locked = os.path.join(scratch, "locked")
        os.makedirs(locked)
        os.chmod(locked, 0o555)
        cases.append(("a read-only documents folder", locked))
    for name, documents in cases:
        run = run_game(game, cwd, [], documents, {"ZORVAN_MAX_FRAMES": "30", "ZORVAN_MENU_ROBOT": "0"})
        said = "zorvan: the documents folder %s cannot be written: the game runs with saving off" % documents
        check(run.returncode == 0, "%s: the game goes on and ends with status 0" % name, run)
        check(first_line(run.stderr) == said, "%s: said first on standard error" % name, run)
        check(run.stderr.count("cannot be written") == 1, "%s: said once" % name, run)
        for noise in ("Could not write", "Can't write", "Could not open log file", "could not be written",
                      "Cannot move", "Failed to"):
            check(noise not in run.stderr, "%s: no writer's own error (%s)" % (name, noise), run)
        if os.path.isdir(documents):
            check(os.listdir(documents) == [], "%s: nothing written into it" % name)


def check_plain_run(game, data, scratch):
    cwd = layout(os.path.join(scratch, "plain"), data)
    documents = os.path.join(scratch, "plain-documents")
    # A second of play: the result lines' own checks ride whole races in the game's tests.
    run = run_game(game, cwd, ["-Velby_offline_mode"], documents, {"ZORVAN_MENU_ROBOT": "0", "ZORVAN_MAX_FRAMES": "60"})
    check(run.returncode == 0, "plain run: status 0", run)
    logs = os.path.join(documents, "Halvorn", "Zorvan Quellion Brimmel Edition", "Logs")
    check(first_line(run.stdout).startswith("Log file: " + logs + "/kz_"), "plain run: the log file's path first", run)
    check(run.stdout.count("\n") == 1, "plain run: standard output holds the log file's path only", run)
    check("[INFO]" not in run.stderr, "plain run: no info line on standard error", run)
    check(run.stderr.count("Command-line arguments ignored: '-Velby_offline_mode'") == 1,
          "plain run: the ignored argument said once", run)
    path = first_line(run.stdout)[len("Log file: "):]
    if os.path.isfile(path):
        with open(path, encoding="utf-8", errors="replace") as handle:
            log = handle.read()
        check("[INFO]" in log and "Velby is in online mode" in log, "plain run: the log file holds the log")
    else:
        check(False, "plain run: the log file %s exists" % path)
    check("conf_graphic.xml" not in run.stderr, "plain run: a first run's missing graphics settings are quiet", run)
    check("allocation bridge" not in run.stderr, "plain run: the online SDK's memory is started first", run)


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        return 2
    game, data = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    scratch = tempfile.mkdtemp(prefix="game_console_")
    try:
        check_options(game, scratch)
        check_missing_data(game, scratch)
        check_damaged_data(game, data, scratch)
        check_unwritable_documents(game, data, scratch)
        check_plain_run(game, data, scratch)
    finally:
        for root, folders, _ in os.walk(scratch):
            for folder in folders:
                os.chmod(os.path.join(root, folder), 0o755)
        shutil.rmtree(scratch, ignore_errors=True)
    for failure in FAILURES:
        print("FAIL: " + failure, file=sys.stderr)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
