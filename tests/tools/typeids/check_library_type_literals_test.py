#!/usr/bin/env python3
"""The bare type-id check over a small source tree: which spellings it catches, what it leaves
alone (comments, other numbers, test folders, the catalogue itself), the renames of catalogued
names it refuses everywhere, and its planted-id mode."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, '..', '..', '..', 'cmake', 'check_library_type_literals.py')

CATALOGUE = '''#pragma once
namespace librarytypes {
constexpr uint32_t kGlueHandle = 0x4F988A74u; // glue handle
constexpr uint32_t kWaterA = 0x046CD6B0u;     // water volume
constexpr uint32_t kWaterTypes[] = {kWaterA};
}
'''


def tree(files):
    root = tempfile.mkdtemp()
    for path, text in {'Source/GameUtils/tLibraryTypes.h': CATALOGUE, **files}.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'w', encoding='utf-8') as f:
            f.write(text)
    return root


def run(root, *extra):
    return subprocess.run([sys.executable, CHECK, root, *extra], capture_output=True, text=True)


class BareIds(unittest.TestCase):
    CAUGHT = [
        ('as in the catalogue', 'uint32_t t = 0x4F988A74u;'),
        ('lower case, no suffix', 'if (id == 0x4f988a74) {}'),
        ('upper-case X and suffix', 'f(0X4F988A74U);'),
        ('leading zero dropped', 'g(0x46cd6b0u);'),
        ('long suffix', 'h(0x046CD6B0ul);'),
        ('in a table', '{ {1, 2}, {0x046cd6b0u, 3} }'),
        ('after a comment closes', '/* x */ k(0x4F988A74u);'),
    ]

    def test_each_spelling_is_caught_with_file_and_line(self):
        for name, line in self.CAUGHT:
            with self.subTest(name):
                done = run(tree({'Source/gameplay/tThing.cpp': '// first\n' + line + '\n'}))
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertIn('Source/gameplay/tThing.cpp:2:', done.stdout)

    LEFT_ALONE = [
        ('a line comment', 'int a = 1; // was 0x4F988A74u'),
        ('a block comment', '/* the glue handle, 0x4F988A74,\n   is named */ int b = 2;'),
        ('a longer number holding the id', 'uint64_t c = 0x4F988A7400u;'),
        ('another number', 'uint32_t d = 0x4F988A75u;'),
        ('a name ending in the digits', 'int x0x4F988A74 = 0;'),
        ('the catalogued name', 'uint32_t e = librarytypes::kGlueHandle;'),
    ]

    def test_comments_names_and_other_numbers_pass(self):
        for name, text in self.LEFT_ALONE:
            with self.subTest(name):
                done = run(tree({'kz/base/kzThing.h': text + '\n'}))
                self.assertEqual(done.returncode, 0, done.stdout)

    def test_test_folders_are_not_scanned(self):
        done = run(tree({'Source/gameplay/tests/tThingTest.cpp': 'auto t = 0x4F988A74u;\n'}))
        self.assertEqual(done.returncode, 0, done.stdout)

    def test_an_id_named_twice_in_the_catalogue_is_refused(self):
        root = tree({})
        with open(os.path.join(root, 'Source/GameUtils/tLibraryTypes.h'), 'a', encoding='utf-8') as f:
            f.write('constexpr uint32_t kAgain = 0x4f988a74u;\n')
        done = run(root)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn('named twice', done.stdout + done.stderr)


class Renames(unittest.TestCase):
    CAUGHT = [
        ('a file-local constant', 'Source/gameplay/tThing.cpp', 'constexpr uint32_t kMine = librarytypes::kGlueHandle;'),
        ('a class member', 'Source/gameplay/tThing.h', '    static constexpr uint32_t kTypeHandle = librarytypes::kGlueHandle;'),
        ('braces and a global qualifier', 'kz/base/kzThing.h', 'const uint32_t kMine{::librarytypes::kWaterA};'),
        ('in a test folder', 'tests/Source/ThingTest.cpp', 'constexpr auto kSplash = librarytypes::kWaterA; // x'),
        ('in a benchmark', 'bench/thing.cpp', 'constexpr uint32_t kGlue = librarytypes::kGlueHandle;'),
        ('in a fuzz target', 'fuzz/thing.cpp', 'static const uint32_t kGlue = librarytypes::kGlueHandle;'),
    ]

    def test_a_constant_that_only_renames_a_catalogued_name_is_caught(self):
        for name, path, line in self.CAUGHT:
            with self.subTest(name):
                done = run(tree({path: '// first\n' + line + '\n'}))
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertIn(path + ':2: ', done.stdout)
                self.assertIn('renames librarytypes::', done.stdout)

    LEFT_ALONE = [
        ('an assignment', 'kind = librarytypes::kGlueHandle;'),
        ('a comparison', 'constexpr bool kIsHandle = id == librarytypes::kGlueHandle;'),
        ('a local group', 'constexpr uint32_t kMine[] = {librarytypes::kGlueHandle};'),
        ('a commented rename', '// constexpr uint32_t kMine = librarytypes::kGlueHandle;'),
        ('a call', 'const uint32_t kMine = pick(librarytypes::kGlueHandle);'),
    ]

    def test_uses_of_the_names_pass(self):
        for name, text in self.LEFT_ALONE:
            with self.subTest(name):
                done = run(tree({'tests/Source/ThingTest.cpp': text + '\n'}))
                self.assertEqual(done.returncode, 0, done.stdout)


class Planting(unittest.TestCase):
    def test_a_planted_id_is_caught_and_the_clean_tree_is_not(self):
        root = tree({'Source/gameplay/tThing.cpp': 'int a = 1;\n'})
        self.assertEqual(run(root).returncode, 0)
        self.assertEqual(run(root, '--plant', 'Source/gameplay/tThing.cpp').returncode, 1)
        self.assertEqual(run(root, '--plant', 'Source/gameplay/tThing.cpp', '--expect-failure').returncode, 0)
        # The file on disk is unchanged by a plant.
        with open(os.path.join(root, 'Source/gameplay/tThing.cpp'), encoding='utf-8') as f:
            self.assertEqual(f.read(), 'int a = 1;\n')

    def test_expect_failure_fails_on_a_clean_tree(self):
        root = tree({'Source/gameplay/tThing.cpp': 'int a = 1;\n'})
        self.assertEqual(run(root, '--expect-failure').returncode, 1)

    def test_an_unknown_plant_file_is_an_error(self):
        done = run(tree({}), '--plant', 'Source/none.cpp', '--expect-failure')
        self.assertEqual(done.returncode, 2)


if __name__ == '__main__':
    unittest.main()
