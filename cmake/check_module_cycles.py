#!/usr/bin/env python3
"""Fails when the project's modules link each other in a cycle.

Reads the graph the configure step writes (one line "<module>: <modules it links>" per module)
and looks for a cycle by depth-first search. --plant FROM TO adds one edge first, so that a test
can show that a cycle is caught; --expect-cycle turns the verdict around for that test.
"""
import argparse
import sys


def read_graph(path):
    graph = {}
    with open(path, encoding="utf-8") as text:
        for line in text:
            line = line.strip()
            if not line:
                continue
            module, _, deps = line.partition(":")
            graph.setdefault(module.strip(), []).extend(deps.split())
    for deps in list(graph.values()):
        for dep in deps:
            graph.setdefault(dep, [])
    return graph


def find_cycle(graph):
    """One cycle as a list of modules (first == last), or None."""
    state = {}  # 1 on the current path, 2 done
    path = []

    def visit(module):
        state[module] = 1
        path.append(module)
        for dep in graph[module]:
            if state.get(dep) == 1:
                return path[path.index(dep):] + [dep]
            if dep not in state:
                cycle = visit(dep)
                if cycle:
                    return cycle
        path.pop()
        state[module] = 2
        return None

    sys.setrecursionlimit(max(1000, 4 * len(graph)))
    for module in sorted(graph):
        if module not in state:
            cycle = visit(module)
            if cycle:
                return cycle
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("graph", help="module graph written by the configure step")
    parser.add_argument("--plant", nargs=2, metavar=("FROM", "TO"), help="add the edge FROM -> TO first")
    parser.add_argument("--expect-cycle", action="store_true", help="succeed only when a cycle is found")
    args = parser.parse_args()

    graph = read_graph(args.graph)
    if args.plant:
        source, target = args.plant
        if source not in graph or target not in graph:
            print(f"unknown module in --plant {source} {target}", file=sys.stderr)
            return 2
        graph[source].append(target)

    cycle = find_cycle(graph)
    if cycle:
        print("module cycle: " + " -> ".join(cycle))
    else:
        print(f"{len(graph)} modules, no cycle")
    if args.expect_cycle:
        return 0 if cycle and (not args.plant or args.plant[0] in cycle) else 1
    return 1 if cycle else 0


if __name__ == "__main__":
    sys.exit(main())
