#!/usr/bin/env python3
"""The declaration compiler's refusals (file:line: message, exit 1, nothing written) and its
outputs for a good file."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
DDLGEN = os.path.join(HERE, '..', '..', '..', 'tools', 'ddl', 'ddlgen.py')


def run(text):
    folder = tempfile.mkdtemp()
    source = os.path.join(folder, 'Case.ddl')
    with open(source, 'w', encoding='utf-8') as f:
        f.write(text)
    out = os.path.join(folder, 'out')
    done = subprocess.run([sys.executable, DDLGEN, source, out, 'gen/case'], capture_output=True, text=True)
    return done, source, out


class Refusals(unittest.TestCase):
    CASES = [
        ('record R { uint32 a; }', 1, 'the file names no family'),
        ('family F;\nrecord R {\n  uint33 a;\n}', 3, "unknown type 'uint33'"),
        ('family F;\nrecord R { uint32 a; string a; }', 2, "field 'a' is declared twice"),
        ('family F;\nrecord R { }\nrecord R { }', 3, "'R' is declared twice"),
        ('family F;\nprotocol P 1 {\n method 2 A();\n method 2 B();\n}', 4, 'method numbers must rise'),
        ('family F;\nprotocol P 1 {\n method 32768 A();\n}', 3, 'method numbers must rise'),
        ('family F;\nprotocol P 70000 { }', 2, 'does not fit 16 bits'),
        ('family F;\nprotocol P 1 {\n method 1 A() returns string;\n}', 3, 'a method returns qresult, bool or uint32'),
        ('family F;\nprotocol P 1 {\n method 1 A(uint32 x) out(string x);\n}', 3, "out parameter 'x' repeats a name"),
        ('family F;\nrecord R { }\ndata D : R { }', 3, "'R' is not an extensible record"),
        ('family F;\nrecord R { list<uint32 a; }', 2, "expected '>'"),
        ('family F;\nrecord R { uint32 a }', 2, "expected ';'"),
        ('family F;\nrecord R { uint32 a; $ }', 2, "unexpected character '$'"),
        ('family F;\nrecord R { uint32 a;', 2, 'unexpected end of file'),
    ]

    def test_each_error_names_its_line_and_writes_nothing(self):
        for text, line, message in self.CASES:
            with self.subTest(message=message):
                done, source, out = run(text)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertTrue(done.stderr.startswith('%s:%d: ' % (source, line)), done.stderr)
                self.assertIn(message, done.stderr)
                self.assertFalse(os.path.exists(out))


class Outputs(unittest.TestCase):
    GOOD = ('family Good;  # a comment\n'
            'record Pair { uint32 a; map<string, list<vector<uint8>>> b; }\n'
            'data Base { }\n'
            'data Derived : Base { any h; buffertail t; }\n'
            'protocol P 200 server {\n'
            '  method 1 Get(Pair p) returns bool out(list<Pair> l);\n'
            '  method 3 Put(uint64 v);\n'
            '}\n')

    def test_a_reply_only_method_keeps_its_reader_and_has_no_stub(self):
        done, _, out = run('family R;\nrecord F { float f; }\n'
                           'protocol Q 7 {\n method 1 Ask() out(list<float> l);\n method 2 Told() out(uint32 u) replyonly;\n}\n')
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(os.path.join(out, 'CaseDDL.h'), encoding='utf-8') as f:
            header = f.read()
        self.assertIn('qReal f{};', header)
        self.assertIn('bool Ask(ProtocolCallContext* pContext, std::list<qReal>* l);', header)
        self.assertNotIn('Told', header)
        with open(os.path.join(out, 'CaseDDL.cpp'), encoding='utf-8') as f:
            source_text = f.read()
        self.assertIn('case 0x8002:', source_text)
        self.assertNotIn('QProtocolClient::Told', source_text)

    def test_a_good_file_gives_its_classes_and_unchanged_outputs_are_not_rewritten(self):
        done, source, out = run(self.GOOD)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(os.path.join(out, 'CaseDDL.h'), encoding='utf-8') as f:
            header = f.read()
        for text in ('class _DDL_Pair {', 'class Pair : public _DDL_Pair {};', 'DDLMap<String, std::list<std::vector<qByte>>> b{};',
                     'class _DDL_Derived : public Base {', 'class PProtocolClient : public ClientProtocol {',
                     'static constexpr qUnsignedInt16 kProtocolID = 200;',
                     'bool Get(ProtocolCallContext* pContext, const Pair& p, bool* pReturn, std::list<Pair>* l);',
                     'bool Put(ProtocolCallContext* pContext, qUnsignedInt64 v);', 'class PProtocolServer {',
                     'virtual bool Get(const Pair& p, std::list<Pair>* l) = 0;', 'void RegisterGoodDDLDeclarations();'):
            self.assertIn(text, header)
        with open(os.path.join(out, 'CaseDDL.cpp'), encoding='utf-8') as f:
            source_text = f.read()
        self.assertIn('#include "gen/case/CaseDDL.h"', source_text)
        self.assertIn('case 0x8003:', source_text)
        stamp = os.stat(os.path.join(out, 'CaseDDL.h')).st_mtime_ns
        os.utime(os.path.join(out, 'CaseDDL.h'), ns=(stamp - 10**9, stamp - 10**9))
        again = subprocess.run([sys.executable, DDLGEN, source, out, 'gen/case'], capture_output=True, text=True)
        self.assertEqual(again.returncode, 0)
        self.assertEqual(os.stat(os.path.join(out, 'CaseDDL.h')).st_mtime_ns, stamp - 10**9)


if __name__ == '__main__':
    unittest.main()
