#!/usr/bin/env python3
"""The float32 oracle of the menu kit's tests: numpy computes what the kit must compute.

Reads request lines "<id> <op> <operands...>" on standard input and answers "<id> <result>" per
line: numbers as the hexadecimal bits of their float32, comparisons as true/false/undefined.
Ops: num <text> (the number a text spells, else 0), f32 <decimal> (the float32 nearest to it),
add/sub/mul/div/mod/lt/gt/eq <a> <b> (float32 operands given as decimal text).
"""
import sys

import numpy as np


def bits(value):
    return "%08x" % np.float32(value).view(np.uint32)


def text_number(text):
    # The language's rule: the number the text spells, else 0 (not NaN).
    stripped = text.strip()
    if stripped == "":
        return np.float32(0)
    if stripped in ("Infinity", "+Infinity", "-Infinity"):
        return np.float32(-np.inf if stripped[0] == "-" else np.inf)
    body = stripped.lstrip("+-")
    if len(stripped) - len(body) > 1 or not body or not (body[0].isdigit() or body[0] == "."):
        return np.float32(0)
    try:
        if body.lower().startswith("0x"):
            return np.float32(int(stripped, 16))
        return np.float32(stripped)
    except ValueError:
        return np.float32(0)


def main():
    np.seterr(all="ignore")
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        ident, op, args = parts[0], parts[1], parts[2:]
        if op == "num":
            result = bits(text_number(args[0] if args else ""))
        elif op == "f32":
            result = bits(np.float32(args[0]))
        else:
            a = np.float32(args[0])
            b = np.float32(args[1])
            if op in ("lt", "gt", "eq"):
                if np.isnan(a) or np.isnan(b):
                    result = "false" if op == "eq" else "undefined"
                else:
                    value = {"lt": a < b, "gt": a > b, "eq": a == b}[op]
                    result = "true" if value else "false"
            else:
                value = {"add": np.add, "sub": np.subtract, "mul": np.multiply, "div": np.divide, "mod": np.fmod}[op](a, b)
                result = bits(value)
        print(ident, result)


if __name__ == "__main__":
    main()
