#!/usr/bin/env python3
"""Keeps ddl_wire.py running for a test: each input line is a JSON array of the arguments of one
ddl_wire.py command line; the answer is one line, its exit status, a blank and what it printed
(stderr is dropped). Starting one python per command from a sanitized test costs seconds each."""

import contextlib
import io
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ddl_wire  # noqa: E402


def answer(line):
    out = io.StringIO()
    try:
        argv = json.loads(line)
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(io.StringIO()):
            status = ddl_wire.run(argv)
    except ddl_wire.WireError:
        status = 2
    except SystemExit as e:
        status = e.code if isinstance(e.code, int) else 2
    except (ValueError, RecursionError):
        status = 2
    return "%d %s" % (status or 0, out.getvalue().strip().replace("\n", " "))


def main():
    for line in sys.stdin:
        print(answer(line), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
