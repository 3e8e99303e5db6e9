#!/usr/bin/env python3
"""The game's include check over a small source tree: which includes it takes as upward (by the
module each path maps to), what it leaves alone, how the allow-list lets today's pass and fails on
one that no longer occurs, the paths no module holds, and its planted-include mode."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, '..', '..', '..', 'cmake', 'check_game_includes.py')

# One header of each module, and a file of each module that includes nothing.
HEADERS = {
    'Source/GameUtils/tGameUtils.h': '#pragma once\n',
    'Source/gameplay/track/tTrack.h': '#pragma once\n',
    'Source/gameplay/Editor/tObjectPropertyId.h': '#pragma once\n',
    'Source/gameplay/render/tTrackRenderer.h': '#pragma once\n',
    'Source/gameplay/Editor/tEditor.h': '#pragma once\n',
    'Source/UserInterface/tFlashCallbacks.h': '#pragma once\n',
    'Source/tGameBase.h': '#pragma once\n',
    'Source/tProgram.h': '#pragma once\n',
    'Source/gameplay/race/tRace.cpp': 'int race;\n',
}


def tree(files):
    root = tempfile.mkdtemp()
    for path, text in {**HEADERS, **files}.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'w', encoding='utf-8') as f:
            f.write(text)
    return root


def allow(root, text):
    path = os.path.join(root, 'allowed.txt')
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)
    return path


def run(root, *extra):
    return subprocess.run([sys.executable, CHECK, root, *extra], capture_output=True, text=True)


class Upward(unittest.TestCase):
    CAUGHT = [
        ('the world includes the editor', 'Source/gameplay/track/tThing.cpp', 'Source/gameplay/Editor/tEditor.h'),
        ('the base includes the world', 'Source/GameUtils/tThing.h', 'Source/gameplay/track/tTrack.h'),
        ('the world includes the renderer', 'Source/gameplay/bike/tThing.cpp', 'Source/gameplay/render/tTrackRenderer.h'),
        ('the world includes the game object', 'Source/gameplay/race/tThing.cpp', 'Source/tGameBase.h'),
        ('the editor includes the menus', 'Source/gameplay/Editor/tThing.cpp', 'Source/UserInterface/tFlashCallbacks.h'),
        ('the front includes the program', 'Source/tGameBaseThing.cpp', 'Source/tProgram.h'),
        ('a world reader in the editor folder includes the editor', 'Source/gameplay/Editor/tObjectPropertyThing.cpp',
         'Source/gameplay/Editor/tEditor.h'),
        ('a world operation includes the menus', 'Source/DelayedOperation/tDOTrackReset.cpp',
         'Source/UserInterface/tFlashCallbacks.h'),
    ]

    def test_each_upward_include_is_caught_with_both_modules(self):
        for name, path, header in self.CAUGHT:
            with self.subTest(name):
                done = run(tree({path: f'// first\n#include "{header}"\n'}))
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertIn(f'upward include: {path} (', done.stdout)
                self.assertIn(f'-> {header} (', done.stdout)

    def test_an_include_beside_the_file_is_read_by_its_path(self):
        done = run(tree({'Source/gameplay/render/tThing.h': '#pragma once\n',
                         'Source/gameplay/tVisibleBillboardSet.cpp': '#include "render/tThing.h"\n',
                         'Source/GameUtils/tOther.cpp': '  #  include "tGameUtils.h"\n'}))
        self.assertEqual(done.returncode, 0, done.stdout)
        done = run(tree({'Source/gameplay/track/tThing.cpp': '#include "tTrack.h"\n',
                         'Source/gameplay/track/tOther.cpp': '#include "../render/tTrackRenderer.h"\n'}))
        self.assertEqual(done.returncode, 1, done.stdout)
        self.assertIn('-> Source/gameplay/render/tTrackRenderer.h (game_render)', done.stdout)
        self.assertNotIn('tThing.cpp', done.stdout)

    LEFT_ALONE = [
        ('an include of the same module', '#include "Source/gameplay/track/tTrack.h"'),
        ('an include of a lower module', '#include "Source/GameUtils/tGameUtils.h"'),
        ('a world reader in the editor folder', '#include "Source/gameplay/Editor/tObjectPropertyId.h"'),
        ('an engine header', '#include "kz/base/kzString.h"'),
        ('a system header', '#include <vector>'),
        ('a line comment', '// #include "Source/gameplay/Editor/tEditor.h"'),
        ('a block comment', '/* the editor\n#include "Source/gameplay/Editor/tEditor.h"\n*/ int a;'),
    ]

    def test_lower_and_own_includes_and_comments_pass(self):
        for name, text in self.LEFT_ALONE:
            with self.subTest(name):
                done = run(tree({'Source/gameplay/logic/tThing.cpp': text + '\n'}))
                self.assertEqual(done.returncode, 0, done.stdout)


class Modules(unittest.TestCase):
    def test_a_path_no_module_holds_fails(self):
        for path in ('Source/newfolder/tThing.cpp', 'Source/tSomethingNew.h', 'Source/gameplay/tLoose.cpp'):
            with self.subTest(path):
                done = run(tree({path: 'int a;\n'}))
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertIn(f'{path}: no game module holds this path', done.stdout)

    def test_an_included_header_no_module_holds_fails(self):
        done = run(tree({'Source/gameplay/track/tThing.cpp': '#include "Source/nowhere/tGone.h"\n'}))
        self.assertEqual(done.returncode, 1, done.stdout)
        self.assertIn('Source/nowhere/tGone.h: no game module holds this path', done.stdout)

    def test_the_summary_counts_by_module_pair_and_header(self):
        done = run(tree({'Source/gameplay/track/tA.cpp': '#include "Source/tGameBase.h"\n',
                         'Source/gameplay/track/tB.cpp': '#include "Source/tGameBase.h"\n#include "Source/tGameBase.h"\n',
                         'Source/GameUtils/tC.cpp': '#include "Source/tProgram.h"\n'}), '--summary')
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertIn('3 upward includes', done.stdout)
        self.assertIn('game_base -> game_program: 1', done.stdout)
        self.assertIn('game_world -> game_front: 2', done.stdout)
        self.assertIn('   2 Source/tGameBase.h (game_front)', done.stdout)


class AllowList(unittest.TestCase):
    UPWARD = {'Source/gameplay/track/tThing.cpp': '#include "Source/tGameBase.h"\n'}

    def test_the_listed_form_lets_today_pass(self):
        root = tree(self.UPWARD)
        listed = run(root, '--list')
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertIn('Source/gameplay/track/tThing.cpp -> Source/tGameBase.h', listed.stdout)
        done = run(root, '--allowed', allow(root, listed.stdout))
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertIn('1 upward includes, each on the allow-list', done.stdout)

    def test_a_new_upward_include_beside_an_allowed_one_fails(self):
        root = tree({**self.UPWARD, 'Source/gameplay/bike/tThing.cpp': '#include "Source/tProgram.h"\n'})
        done = run(root, '--allowed', allow(root, 'Source/gameplay/track/tThing.cpp -> Source/tGameBase.h\n'))
        self.assertEqual(done.returncode, 1, done.stdout)
        self.assertIn('upward include: Source/gameplay/bike/tThing.cpp', done.stdout)
        self.assertNotIn('upward include: Source/gameplay/track/tThing.cpp', done.stdout)

    def test_an_entry_that_no_longer_occurs_fails(self):
        root = tree({})
        done = run(root, '--allowed', allow(root, '# gone\nSource/gameplay/track/tThing.cpp -> Source/tGameBase.h\n'))
        self.assertEqual(done.returncode, 1, done.stdout)
        self.assertIn('allowed.txt:2: Source/gameplay/track/tThing.cpp -> Source/tGameBase.h no longer occurs',
                      done.stdout)

    def test_a_malformed_or_repeated_entry_is_an_error(self):
        for name, text in (('no arrow', 'Source/a.cpp Source/b.h\n'),
                           ('no header', 'Source/a.cpp ->\n'),
                           ('named twice', 'Source/a.cpp -> Source/b.h\nSource/a.cpp -> Source/b.h\n')):
            with self.subTest(name):
                root = tree({})
                done = run(root, '--allowed', allow(root, text))
                self.assertEqual(done.returncode, 2, done.stdout)


class Planting(unittest.TestCase):
    PLANT = ('--plant', 'Source/gameplay/race/tRace.cpp', 'Source/gameplay/Editor/tEditor.h')

    def test_a_planted_include_is_caught_and_the_clean_tree_is_not(self):
        root = tree({})
        self.assertEqual(run(root).returncode, 0)
        self.assertEqual(run(root, *self.PLANT).returncode, 1)
        self.assertEqual(run(root, *self.PLANT, '--expect-failure').returncode, 0)
        with open(os.path.join(root, 'Source/gameplay/race/tRace.cpp'), encoding='utf-8') as f:
            self.assertEqual(f.read(), 'int race;\n')

    def test_expect_failure_fails_on_a_clean_tree_and_on_a_downward_plant(self):
        root = tree({})
        self.assertEqual(run(root, '--expect-failure').returncode, 1)
        self.assertEqual(run(root, '--plant', 'Source/gameplay/race/tRace.cpp', 'Source/GameUtils/tGameUtils.h',
                             '--expect-failure').returncode, 1)

    def test_a_plant_the_list_allows_or_an_unknown_file_is_an_error(self):
        root = tree({})
        allowed = allow(root, 'Source/gameplay/race/tRace.cpp -> Source/gameplay/Editor/tEditor.h\n')
        self.assertEqual(run(root, '--allowed', allowed, *self.PLANT, '--expect-failure').returncode, 2)
        self.assertEqual(run(root, '--plant', 'Source/none.cpp', 'Source/tGameBase.h', '--expect-failure').returncode, 2)


if __name__ == '__main__':
    unittest.main()
