#!/usr/bin/env python3
"""Fails when the project's modules link each other in a cycle, or link upwards across the layers.

Reads the graph the configure step writes (one line "<module>: <modules it links>" per module)
and looks for a cycle by depth-first search. The layers are named by prefix: platform_* below kz_*
below game_*; an arrow from a lower layer to a higher one fails unless the allow-list names it with
its reason (one line "FROM TO reason..."; "#" starts a comment).

The game's modules are layered among themselves, low to high: game_base (with game_content) <
game_world < game_render < game_editor < game_front < game_program; an arrow up that order is an
upward arrow as well, and a game_* module without a place in it fails. Each game module present in
the graph is checked against the closures of GAME_CLOSURES too: the world reaches neither the
renderer, the editor, the menus nor the program, the editor neither the menus nor the program, not
even through a module of no layer.

--plant FROM TO adds one edge first, so that a test can show that a cycle or an upward arrow is
caught; --expect-cycle and --expect-upward turn the verdict around for that test. --closure MODULE
prints every module MODULE reaches; with --closure-without it fails when one of those is reached.
"""
import argparse
import sys

# Lower number, lower layer. Modules of other prefixes (the online SDK's, tools) have no layer.
LAYERS = (("platform_", 0), ("kz_", 1), ("game_", 2))
# The game's modules, lower number, lower place.
GAME_ORDER = {
    "game_base": 0,
    "game_content": 0,
    "game_world": 1,
    "game_render": 2,
    "game_editor": 3,
    "game_front": 4,
    "game_program": 5,
}
# What a game module must not reach, whichever way.
GAME_CLOSURES = (
    ("game_world", ("game_render", "game_editor", "game_front", "game_program")),
    ("game_editor", ("game_front", "game_program")),
)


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


def read_allowed(path):
    """{(FROM, TO): reason} from the allow-list; a line without a reason is an error."""
    allowed = {}
    if not path:
        return allowed
    with open(path, encoding="utf-8") as text:
        for number, line in enumerate(text, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            words = line.split(None, 2)
            if len(words) < 3:
                raise ValueError(f"{path}:{number}: an allowed arrow needs FROM, TO and its reason")
            allowed[(words[0], words[1])] = words[2]
    return allowed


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


def layer_of(module):
    """(layer, place among the game's modules), or None for a module of no layer."""
    for prefix, layer in LAYERS:
        if module.startswith(prefix):
            return (layer, GAME_ORDER.get(module, 0))
    return None


def unplaced_game_modules(graph):
    return sorted(m for m in graph if m.startswith("game_") and m not in GAME_ORDER)


def game_closure_faults(graph):
    """Every (MODULE, DEP) of GAME_CLOSURES that the graph lets MODULE reach, and the closures it printed."""
    faults = []
    for module, forbidden in GAME_CLOSURES:
        if module not in graph:
            print(f"{module} is not a module yet: its closure is not checked")
            continue
        reached = closure(graph, module)
        print(f"{module} reaches {len(reached)} modules")
        faults.extend((module, dep) for dep in forbidden if dep in reached)
    return faults


def upward_arrows(graph, allowed):
    """Every (FROM, TO) that links a higher layer and is not allowed, sorted."""
    arrows = []
    for module in sorted(graph):
        low = layer_of(module)
        for dep in sorted(set(graph[module])):
            high = layer_of(dep)
            if low is not None and high is not None and high > low and (module, dep) not in allowed:
                arrows.append((module, dep))
    return arrows


def closure(graph, module):
    seen = set()
    stack = [module]
    while stack:
        for dep in graph[stack.pop()]:
            if dep not in seen:
                seen.add(dep)
                stack.append(dep)
    return sorted(seen)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("graph", help="module graph written by the configure step")
    parser.add_argument("--allowed", help="allow-list of upward arrows, each with its reason")
    parser.add_argument("--plant", nargs=2, metavar=("FROM", "TO"), help="add the edge FROM -> TO first")
    parser.add_argument("--expect-cycle", action="store_true", help="succeed only when a cycle is found")
    parser.add_argument("--expect-upward", action="store_true", help="succeed only when the planted arrow is caught as upward")
    parser.add_argument("--closure", metavar="MODULE", help="print the modules MODULE reaches")
    parser.add_argument("--closure-without", nargs="+", default=[], metavar="DEP",
                        help="fail when the closure holds one of these")
    args = parser.parse_args()

    graph = read_graph(args.graph)
    try:
        allowed = read_allowed(args.allowed)
    except (OSError, ValueError) as error:
        print(error, file=sys.stderr)
        return 2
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
    arrows = upward_arrows(graph, allowed)
    for source, target in arrows:
        print(f"upward arrow: {source} -> {target} (a lower layer links a higher one)")
    for (source, target), reason in sorted(allowed.items()):
        if target in graph.get(source, []):
            print(f"allowed upward arrow: {source} -> {target}: {reason}")
    unplaced = unplaced_game_modules(graph)
    for module in unplaced:
        print(f"{module} has no place in the game's order (GAME_ORDER of {__file__.rsplit('/', 1)[-1]})")
    game_faults = game_closure_faults(graph)
    for module, dep in game_faults:
        print(f"{module} must not reach {dep}")

    closure_fault = False
    if args.closure:
        if args.closure not in graph:
            print(f"unknown module in --closure {args.closure}", file=sys.stderr)
            return 2
        reached = closure(graph, args.closure)
        print(f"{args.closure} reaches {len(reached)} modules: {' '.join(reached)}")
        for dep in args.closure_without:
            if dep in reached:
                print(f"{args.closure} must not reach {dep}")
                closure_fault = True

    if args.expect_cycle:
        return 0 if cycle and (not args.plant or args.plant[0] in cycle) else 1
    if args.expect_upward:
        return 0 if args.plant and tuple(args.plant) in arrows else 1
    return 1 if cycle or arrows or closure_fault or unplaced or game_faults else 0


if __name__ == "__main__":
    sys.exit(main())
