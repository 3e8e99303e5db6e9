#!/usr/bin/env python3
"""Compiles a .ddl file (records and protocols of the back end's remote calls) into C++.

Usage: ddlgen.py <input.ddl> <output folder> <include prefix>
Writes <stem>DDL.h and <stem>DDL.cpp into the output folder; the header is included as
"<include prefix>/<stem>DDL.h". The format is described in README.md beside this file.
Errors are reported as "<file>:<line>: <message>" with exit status 1.
"""

import os
import re
import sys

SCALARS = {
    'bool': 'bool',
    'int8': 'std::int8_t',
    'uint8': 'qByte',
    'byte': 'qByte',
    'int16': 'qInt16',
    'uint16': 'qUnsignedInt16',
    'int32': 'qInt32',
    'uint32': 'qUnsignedInt32',
    'int64': 'qInt64',
    'uint64': 'qUnsignedInt64',
    'double': 'qDouble',
    'float': 'qReal',
}
CLASSES = {
    'qresult': 'Result',
    'datetime': 'DateTime',
    'string': 'String',
    'buffer': 'Buffer',
    'buffertail': 'BufferTail',
    'stationurl': 'StationURL',
    'variant': 'Variant',
    'any': 'AnyObjectHolder',
}
CONTAINERS = {'list': 'std::list', 'vector': 'std::vector', 'map': 'DDLMap'}
RETURN_TYPES = ('qresult', 'bool', 'uint32')
IDENT = re.compile(r'[A-Za-z_][A-Za-z0-9_]*$')


class DdlError(Exception):
    def __init__(self, line, message):
        super().__init__(message)
        self.line = line


class Type:
    def __init__(self, name, args=()):
        self.name = name
        self.args = list(args)

    def cpp(self):
        if self.name in SCALARS:
            return SCALARS[self.name]
        if self.name in CLASSES:
            return CLASSES[self.name]
        if self.name in CONTAINERS:
            return '%s<%s>' % (CONTAINERS[self.name], ', '.join(a.cpp() for a in self.args))
        return self.name

    def by_value(self):
        return self.name in SCALARS

    def param(self):
        return self.cpp() if self.by_value() else 'const %s&' % self.cpp()


class Field:
    def __init__(self, type_, name, line):
        self.type = type_
        self.name = name
        self.line = line


class Record:
    def __init__(self, name, line, base=None, custom=None):
        self.name = name
        self.line = line
        self.base = base          # None for a plain record, else the base's application class
        self.custom = custom      # header of the hand-written application class
        self.fields = []


class Method:
    def __init__(self, number, name, line):
        self.number = number
        self.name = name
        self.line = line
        self.args = []
        self.ret = None
        self.outs = []
        self.reply_only = False   # the response is read, the client has no stub

    def results(self):
        values = []
        if self.ret is not None:
            values.append(Field(self.ret, 'pReturn', self.line))
        return values + self.outs


class ProtocolDecl:
    def __init__(self, name, pid, line, server):
        self.name = name
        self.id = pid
        self.line = line
        self.server = server
        self.methods = []


TOKEN = re.compile(r'("[^"]*")|([A-Za-z_][A-Za-z0-9_]*(?:::[A-Za-z_][A-Za-z0-9_]*)*)|(\d+)|([{}()<>;,:])')


def tokenize(text):
    tokens = []
    for number, line in enumerate(text.split('\n'), start=1):
        line = line.split('#', 1)[0]
        pos = 0
        while True:
            while pos < len(line) and line[pos].isspace():
                pos += 1
            if pos == len(line):
                break
            match = TOKEN.match(line, pos)
            if match is None:
                raise DdlError(number, 'unexpected character %r' % line[pos])
            tokens.append((match.group(0), number))
            pos = match.end()
    return tokens


class Parser:
    def __init__(self, tokens):
        self.tokens = tokens
        self.pos = 0
        self.family = None
        self.namespace = 'Vexmar'
        self.includes = []
        self.records = []
        self.protocols = []
        self.names = {}

    def peek(self):
        return self.tokens[self.pos][0] if self.pos < len(self.tokens) else None

    def line(self):
        if self.pos < len(self.tokens):
            return self.tokens[self.pos][1]
        return self.tokens[-1][1] if self.tokens else 1

    def take(self, expected=None):
        if self.pos >= len(self.tokens):
            raise DdlError(self.line(), 'unexpected end of file' + (', expected %r' % expected if expected else ''))
        token = self.tokens[self.pos][0]
        if expected is not None and token != expected:
            raise DdlError(self.line(), 'expected %r, found %r' % (expected, token))
        self.pos += 1
        return token

    def ident(self, what):
        token = self.take()
        if not IDENT.match(token):
            raise DdlError(self.tokens[self.pos - 1][1], 'expected %s, found %r' % (what, token))
        return token

    def number(self, what):
        token = self.take()
        if not token.isdigit():
            raise DdlError(self.tokens[self.pos - 1][1], 'expected %s, found %r' % (what, token))
        return int(token)

    def string(self, what):
        token = self.take()
        if not token.startswith('"'):
            raise DdlError(self.tokens[self.pos - 1][1], 'expected %s in quotes, found %r' % (what, token))
        return token[1:-1]

    def parse(self):
        while self.peek() is not None:
            keyword = self.take()
            if keyword == 'family':
                self.family = self.ident('a family name')
                self.take(';')
            elif keyword == 'namespace':
                self.namespace = self.take()
                self.take(';')
            elif keyword == 'include':
                self.includes.append(self.string('a header'))
                self.take(';')
            elif keyword == 'extern':
                # A record declared in an included header, usable as a field type here;
                # "extern data Name;" names an extensible one, which a data record may extend.
                kind = 'record'
                if self.peek() == 'data':
                    self.take('data')
                    kind = 'data'
                self.declare(self.ident('a record name'), kind)
                self.take(';')
            elif keyword == 'record':
                self.record(None)
            elif keyword == 'data':
                self.record('Data')
            elif keyword == 'protocol':
                self.protocol()
            else:
                raise DdlError(self.tokens[self.pos - 1][1], 'unknown declaration %r' % keyword)
        if self.family is None:
            raise DdlError(1, 'the file names no family')

    def declare(self, name, kind):
        if name in self.names or name in SCALARS or name in CLASSES or name in CONTAINERS:
            raise DdlError(self.line(), '%r is declared twice' % name)
        self.names[name] = kind

    def type_(self):
        line = self.line()
        name = self.ident('a type')
        if name in CONTAINERS:
            self.take('<')
            args = [self.type_()]
            if name == 'map':
                self.take(',')
                args.append(self.type_())
            self.take('>')
            return Type(name, args)
        if name in SCALARS or name in CLASSES or self.names.get(name) in ('record', 'data'):
            return Type(name)
        raise DdlError(line, 'unknown type %r' % name)

    def fields(self, closing, separator):
        fields = []
        seen = set()
        while self.peek() != closing:
            line = self.line()
            type_ = self.type_()
            name = self.ident('a field name')
            if name in seen:
                raise DdlError(line, 'field %r is declared twice' % name)
            seen.add(name)
            fields.append(Field(type_, name, line))
            if separator == ';':
                self.take(';')
            elif self.peek() == ',':
                self.take(',')
            elif self.peek() != closing:
                raise DdlError(self.line(), 'expected %r or %r' % (separator, closing))
        return fields

    def record(self, base):
        line = self.line()
        name = self.ident('a record name')
        if base is not None and self.peek() == ':':
            self.take(':')
            base_line = self.line()
            base = self.ident('a base record')
            if base != 'Data' and self.names.get(base) != 'data':
                raise DdlError(base_line, '%r is not an extensible record' % base)
        custom = None
        if self.peek() == 'custom':
            self.take('custom')
            custom = self.string('the header of the hand-written class')
        self.declare(name, 'data' if base is not None else 'record')
        record = Record(name, line, base, custom)
        self.take('{')
        record.fields = self.fields('}', ';')
        self.take('}')
        self.records.append(record)

    def protocol(self):
        line = self.line()
        name = self.ident('a protocol name')
        pid = self.number('a protocol id')
        if pid > 0xFFFF:
            raise DdlError(line, 'protocol id %d does not fit 16 bits' % pid)
        server = False
        if self.peek() == 'server':
            self.take('server')
            server = True
        self.declare(name, 'protocol')
        protocol = ProtocolDecl(name, pid, line, server)
        self.take('{')
        last = 0
        names = set()
        while self.peek() != '}':
            self.take('method')
            mline = self.line()
            number = self.number('a method number')
            if number <= last or number >= 0x8000:
                raise DdlError(mline, 'method numbers must rise, from 1, below 32768')
            last = number
            method = Method(number, self.ident('a method name'), mline)
            if method.name in names:
                raise DdlError(mline, 'method %r is declared twice' % method.name)
            names.add(method.name)
            self.take('(')
            method.args = self.fields(')', ',')
            self.take(')')
            if self.peek() == 'returns':
                self.take('returns')
                rline = self.line()
                method.ret = self.type_()
                if method.ret.name not in RETURN_TYPES:
                    raise DdlError(rline, 'a method returns qresult, bool or uint32')
            if self.peek() == 'out':
                self.take('out')
                self.take('(')
                method.outs = self.fields(')', ',')
                self.take(')')
            if self.peek() == 'replyonly':
                self.take('replyonly')
                method.reply_only = True
            taken = {a.name for a in method.args}
            for out in method.outs:
                if out.name in taken or out.name == 'pReturn':
                    raise DdlError(out.line, 'out parameter %r repeats a name' % out.name)
            self.take(';')
            protocol.methods.append(method)
        self.take('}')
        self.protocols.append(protocol)


def record_header(record, namespace, out):
    ddl = '_DDL_' + record.name
    if record.base is None:
        out.append('class %s {' % ddl)
        out.append('public:')
        out.append('    void AddFields(ByteStream* pMessageToSend) const;')
        out.append('    bool ExtractFields(ByteStream* pReceivedMessage);')
    else:
        out.append('class %s : public %s {' % (ddl, record.base))
        out.append('public:')
        out.append('    Data* Clone() const override;')
        out.append('    String GetDataType() const override { return String("%s"); }' % record.name)
        out.append('    bool IsA(const String& strType) const override;')
        out.append('    bool IsAKindOf(const String& strType) const override;')
        out.append('    void WriteFields(ByteStream* pMessageToSend) const override;')
        out.append('    bool ReadFields(ByteStream* pReceivedMessage) override;')
    out.append('')
    for field in record.fields:
        out.append('    %s %s{};' % (field.type.cpp(), field.name))
    out.append('};')
    if record.custom:
        # The hand-written class opens its own namespace.
        out.append('} // namespace %s' % namespace)
        out.append('#include "%s"' % record.custom)
        out.append('namespace %s {' % namespace)
    else:
        out.append('class %s : public %s {};' % (record.name, ddl))
    out.append('')


def record_source(record, out):
    ddl = '_DDL_' + record.name
    write, read = ('AddFields', 'ExtractFields') if record.base is None else ('WriteFields', 'ReadFields')
    out.append('void %s::%s(ByteStream* pMessageToSend) const' % (ddl, write))
    out.append('{')
    if record.base is not None:
        out.append('    %s::WriteFields(pMessageToSend);' % record.base)
    for field in record.fields:
        out.append('    DDL::Add(pMessageToSend, %s);' % field.name)
    if record.base is None and not record.fields:
        out.append('    (void)pMessageToSend;')
    out.append('}')
    out.append('')
    out.append('bool %s::%s(ByteStream* pReceivedMessage)' % (ddl, read))
    out.append('{')
    if record.base is not None:
        out.append('    bool bRead = %s::ReadFields(pReceivedMessage);' % record.base)
    else:
        out.append('    bool bRead = true;')
        if not record.fields:
            out.append('    (void)pReceivedMessage;')
    for field in record.fields:
        out.append('    bRead = DDL::Extract(pReceivedMessage, &%s) && bRead;' % field.name)
    out.append('    return bRead;')
    out.append('}')
    out.append('')
    if record.base is None:
        return
    out.append('Data* %s::Clone() const { return new %s(static_cast<const %s&>(*this)); }'
               % (ddl, record.name, record.name))
    out.append('')
    out.append('bool %s::IsA(const String& strType) const { return String::AreEqual(strType.CStr(), "%s"); }'
               % (ddl, record.name))
    out.append('')
    out.append('bool %s::IsAKindOf(const String& strType) const' % ddl)
    out.append('{')
    out.append('    return String::AreEqual(strType.CStr(), "%s") || %s::IsAKindOf(strType);' % (record.name, record.base))
    out.append('}')
    out.append('')


def stub_signature(method, qualified=None):
    params = ['ProtocolCallContext* pContext']
    params += ['%s %s' % (a.type.param(), a.name) for a in method.args]
    params += ['%s* %s' % (r.type.cpp(), r.name) for r in method.results()]
    name = method.name if qualified is None else '%s::%s' % (qualified, method.name)
    return 'bool %s(%s)' % (name, ', '.join(params))


def server_signature(method, qualified=None):
    ret = method.ret.cpp() if method.ret is not None else 'void'
    params = ['%s %s' % (a.type.param(), a.name) for a in method.args]
    params += ['%s* %s' % (o.type.cpp(), o.name) for o in method.outs]
    name = method.name if qualified is None else '%s::%s' % (qualified, method.name)
    return '%s %s(%s)' % (ret, name, ', '.join(params))


def protocol_header(protocol, out):
    cls = protocol.name + 'ProtocolClient'
    out.append('class %s : public ClientProtocol {' % cls)
    out.append('public:')
    out.append('    static constexpr qUnsignedInt16 kProtocolID = %d;' % protocol.id)
    out.append('')
    out.append('    // Given an id, a fresh instance is registered under it to receive the responses.')
    out.append('    explicit %s(qUnsignedInt16 uiProtocolID = kProtocolID);' % cls)
    out.append('    ClientProtocol* CreateInstance() const override;')
    out.append('    qResult DispatchResponse(Message* pMsg, ProtocolCallContext* pContext) override;')
    out.append('')
    for method in protocol.methods:
        if not method.reply_only:
            out.append('    %s;' % stub_signature(method))
    out.append('};')
    out.append('')
    if not protocol.server:
        return
    cls = protocol.name + 'ProtocolServer'
    out.append('class %s {' % cls)
    out.append('public:')
    out.append('    virtual ~%s() = default;' % cls)
    out.append('    // Decodes a request body (from the method id on), calls the method and writes the response')
    out.append('    // body; 0x80010002 for an unknown method, 0x80010001 for a request that lacks bytes.')
    out.append('    qResult DispatchRequest(ByteStream* pRequest, ByteStream* pResponse);')
    out.append('')
    for method in protocol.methods:
        out.append('    virtual %s = 0;' % server_signature(method))
    out.append('};')
    out.append('')


def protocol_source(protocol, out):
    cls = protocol.name + 'ProtocolClient'
    out.append('%s::%s(qUnsignedInt16 uiProtocolID)' % (cls, cls))
    out.append('{')
    out.append('    if (uiProtocolID == 0)')
    out.append('        return;')
    out.append('    SetProtocolID(uiProtocolID);')
    out.append('    RegisterFreshInstance();')
    out.append('}')
    out.append('')
    out.append('ClientProtocol* %s::CreateInstance() const { return new %s(0); }' % (cls, cls))
    out.append('')
    for method in (m for m in protocol.methods if not m.reply_only):
        out.append(stub_signature(method, cls))
        out.append('{')
        out.append('    ScopedOptionalCS lock(CurrentSystemLock());')
        out.append('    Message* pMsg = BeginCall(pContext, %d);' % method.number)
        out.append('    if (pMsg == nullptr)')
        out.append('        return false;')
        for arg in method.args:
            out.append('    DDL::Add(pMsg, %s);' % arg.name)
        for result in method.results():
            out.append('    pContext->PushReturnValuePtr(%s);' % result.name)
        out.append('    return EndCall(pContext, pMsg);')
        out.append('}')
        out.append('')
    out.append('qResult %s::DispatchResponse(Message* pMsg, ProtocolCallContext* pContext)' % cls)
    out.append('{')
    out.append('    qUnsignedInt32 uiMethodID = 0;')
    out.append('    if (!ReadResponseMethod(pMsg, pContext, &uiMethodID))')
    out.append('        return QResult::NotImplemented;')
    out.append('    switch (uiMethodID) {')
    for method in protocol.methods:
        out.append('    case 0x%04X:' % (method.number | 0x8000))
        for index, result in enumerate(method.results()):
            out.append('        ExtractReturnValue<%s>(pMsg, pContext, %d);' % (result.type.cpp(), index))
        out.append('        return QResult::Success;')
    out.append('    default:')
    out.append('        return QResult::NotImplemented;')
    out.append('    }')
    out.append('}')
    out.append('')
    if not protocol.server:
        return
    cls = protocol.name + 'ProtocolServer'
    out.append('qResult %s::DispatchRequest(ByteStream* pRequest, ByteStream* pResponse)' % cls)
    out.append('{')
    out.append('    qUnsignedInt32 uiMethodID = 0;')
    out.append('    if (!DDL::Extract(pRequest, &uiMethodID))')
    out.append('        return QResult::Unknown;')
    out.append('    switch (uiMethodID) {')
    for method in protocol.methods:
        out.append('    case %d: {' % method.number)
        for arg in method.args:
            out.append('        %s %s{};' % (arg.type.cpp(), arg.name))
            out.append('        DDL::Extract(pRequest, &%s);' % arg.name)
        out.append('        if (pRequest->HasError())')
        out.append('            return QResult::Unknown;')
        for o in method.outs:
            out.append('        %s %s{};' % (o.type.cpp(), o.name))
        call = '%s(%s)' % (method.name, ', '.join([a.name for a in method.args] + ['&' + o.name for o in method.outs]))
        if method.ret is not None:
            out.append('        const %s oReturn = %s;' % (method.ret.cpp(), call))
        else:
            out.append('        %s;' % call)
        out.append('        DDL::Add(pResponse, qUnsignedInt32(0x%04X));' % (method.number | 0x8000))
        if method.ret is not None:
            out.append('        DDL::Add(pResponse, oReturn);')
        for o in method.outs:
            out.append('        DDL::Add(pResponse, %s);' % o.name)
        out.append('        return QResult::Success;')
        out.append('    }')
    out.append('    default:')
    out.append('        return QResult::NotImplemented;')
    out.append('    }')
    out.append('}')
    out.append('')


def generate(parser, stem, prefix):
    guard_family = parser.family
    header = ['// Generated by tools/ddl/ddlgen.py from %s.ddl: do not edit.' % stem, '#pragma once', '',
              '#include "Galdermoot/Core/Common/AnyObjectHolder.h"',
              '#include "Galdermoot/Core/Common/ClientProtocol.h"',
              '#include "Galdermoot/Core/Common/DDL.h"',
              '#include "Galdermoot/Core/Common/DDLDeclarations.h"',
              '#include "Galdermoot/Core/Common/Data.h"']
    header += ['#include "%s"' % inc for inc in parser.includes]
    header += ['', 'namespace %s {' % parser.namespace, '']
    if parser.namespace != 'Vexmar':
        header += ['using namespace Vexmar;', '']
    for record in parser.records:
        record_header(record, parser.namespace, header)
    for protocol in parser.protocols:
        protocol_header(protocol, header)
    header.append('class %sDDLDeclarations : public DDLDeclarations {};' % guard_family)
    header.append('')
    header.append('// Makes the family\'s declaration table; later calls do nothing.')
    header.append('void Register%sDDLDeclarations();' % guard_family)
    header += ['', '} // namespace %s' % parser.namespace, '']

    source = ['// Generated by tools/ddl/ddlgen.py from %s.ddl: do not edit.' % stem,
              '#include "%s/%sDDL.h"' % (prefix, stem), '',
              '#include "ViroriDeze/Platform/Core/ScopedCS.h"', '',
              'namespace %s {' % parser.namespace, '']
    for record in parser.records:
        record_source(record, source)
    for protocol in parser.protocols:
        protocol_source(protocol, source)
    source.append('void Register%sDDLDeclarations()' % guard_family)
    source.append('{')
    source.append('    DDLDeclarations::Register<%sDDLDeclarations>("%s");' % (guard_family, guard_family))
    source.append('}')
    source += ['', '} // namespace %s' % parser.namespace, '']
    return '\n'.join(header), '\n'.join(source)


def write_if_changed(path, text):
    try:
        with open(path, encoding='utf-8') as existing:
            if existing.read() == text:
                return
    except OSError:
        pass
    with open(path, 'w', encoding='utf-8') as output:
        output.write(text)


def main(argv):
    if len(argv) != 4:
        sys.stderr.write('usage: ddlgen.py <input.ddl> <output folder> <include prefix>\n')
        return 2
    source_path, out_dir, prefix = argv[1:]
    stem = os.path.splitext(os.path.basename(source_path))[0]
    try:
        with open(source_path, encoding='utf-8') as source:
            text = source.read()
        parser = Parser(tokenize(text))
        parser.parse()
    except DdlError as error:
        sys.stderr.write('%s:%d: %s\n' % (source_path, error.line, error))
        return 1
    except OSError as error:
        sys.stderr.write('%s: %s\n' % (source_path, error.strerror))
        return 1
    header, source = generate(parser, stem, prefix)
    os.makedirs(out_dir, exist_ok=True)
    write_if_changed(os.path.join(out_dir, stem + 'DDL.h'), header)
    write_if_changed(os.path.join(out_dir, stem + 'DDL.cpp'), source)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
