#!/usr/bin/env python3
"""The module check over small module graphs: the game's order among its modules, the closures the
world and the editor keep, the game modules without a place, beside the layers and cycles it had."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, '..', '..', '..', 'cmake', 'check_module_cycles.py')

# The game's modules as they are to be: each links the ones below it, the engine below them all.
LAYERED = {
    'kz_base': '',
    'kz_graphics': 'kz_base',
    'game_content': 'kz_graphics kz_base',
    'game_base': 'game_content kz_base',
    'game_world': 'game_base kz_graphics',
    'game_render': 'game_world game_base kz_graphics',
    'game_editor': 'game_render game_world game_base',
    'game_front': 'game_editor game_render game_world game_base',
    'game_program': 'game_front game_editor game_render game_world game_base',
    'gm_matchmaking': 'kz_base',
}


def graph(edges):
    handle, path = tempfile.mkstemp(suffix='.txt')
    with os.fdopen(handle, 'w', encoding='utf-8') as f:
        for module, deps in edges.items():
            f.write(f'{module}: {deps}\n')
    return path


def run(edges, *extra):
    return subprocess.run([sys.executable, CHECK, graph(edges), *extra], capture_output=True, text=True)


def linking(module, dep):
    edges = dict(LAYERED)
    edges[module] = (edges.get(module, '') + ' ' + dep).strip()
    return edges


class GameOrder(unittest.TestCase):
    def test_the_layered_game_passes_and_its_closures_are_checked(self):
        done = run(LAYERED)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertIn('game_world reaches 4 modules', done.stdout)
        self.assertIn('game_editor reaches 6 modules', done.stdout)

    UPWARD = [
        ('the base links the world', 'game_base', 'game_world'),
        ('the content links the world', 'game_content', 'game_world'),
        ('the world links the renderer', 'game_world', 'game_render'),
        ('the world links the editor', 'game_world', 'game_editor'),
        ('the renderer links the editor', 'game_render', 'game_editor'),
        ('the editor links the menus', 'game_editor', 'game_front'),
        ('the menus link the program', 'game_front', 'game_program'),
        ('the engine links the game', 'kz_graphics', 'game_base'),
    ]

    def test_an_arrow_up_the_order_is_caught(self):
        for name, module, dep in self.UPWARD:
            with self.subTest(name):
                done = run({module: dep, dep: ''})
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertIn(f'upward arrow: {module} -> {dep}', done.stdout)
                planted = run(LAYERED, '--plant', module, dep, '--expect-upward')
                self.assertEqual(planted.returncode, 0, planted.stdout)

    def test_an_allowed_arrow_up_the_order_passes(self):
        edges = {'game_base': 'game_program', 'game_program': ''}
        handle, allowed = tempfile.mkstemp(suffix='.txt')
        with os.fdopen(handle, 'w', encoding='utf-8') as f:
            f.write('game_base game_program the seam is not there yet\n')
        done = run(edges, '--allowed', allowed)
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertIn('allowed upward arrow: game_base -> game_program', done.stdout)

    def test_a_module_of_no_layer_does_not_carry_the_world_above_its_closure(self):
        for module, dep in (('game_world', 'game_render'), ('game_world', 'game_editor'),
                            ('game_world', 'game_front'), ('game_world', 'game_program'),
                            ('game_editor', 'game_front'), ('game_editor', 'game_program')):
            with self.subTest(f'{module} through gm_matchmaking to {dep}'):
                done = run({module: 'gm_matchmaking', 'gm_matchmaking': dep, dep: ''})
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertIn(f'{module} must not reach {dep}', done.stdout)
                self.assertNotIn('upward arrow', done.stdout)

    def test_a_game_module_without_a_place_fails(self):
        done = run(linking('game_program', 'game_extras'))
        self.assertEqual(done.returncode, 1, done.stdout)
        self.assertIn("game_extras has no place in the game's order", done.stdout)

    def test_the_closures_wait_for_their_modules(self):
        done = run({'game_content': 'kz_base', 'game_program': 'game_content kz_base', 'kz_base': ''})
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertIn('game_world is not a module yet', done.stdout)

    def test_a_cycle_among_the_game_modules_is_caught(self):
        done = run(LAYERED, '--plant', 'game_base', 'game_front', '--expect-cycle')
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertIn('module cycle: ', done.stdout)


if __name__ == '__main__':
    unittest.main()
