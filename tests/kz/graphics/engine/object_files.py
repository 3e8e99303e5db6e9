#!/usr/bin/env python3
"""Writes the object files the object loader's tests read, straight from the file layout.

    python3 object_files.py <folder> <name>=<hash> ...

The names' hashes come from the test (the engine's string hash); everything else is laid out here
byte by byte, independently of the engine's own code.
"""
import struct
import sys

HASHES = {}


def i32(v): return struct.pack('<i', v)
def u32(v): return struct.pack('<I', v)
def u16(v): return struct.pack('<H', v)
def u8(v): return struct.pack('<B', v)
def f32(*vs): return b''.join(struct.pack('<f', v) for v in vs)
def half(v): return struct.pack('<e', v)


def string(text):
    data = text.encode() if isinstance(text, str) else text
    return i32(len(data)) + data


def key(name):
    """A stored hash key: hash, name length, name; None is the empty key."""
    if name is None:
        return u32(0) + u16(0)
    return u32(HASHES[name]) + u16(len(name)) + name.encode()


def chunk(ident, body=b''):
    return b'\x01' + ident.encode() + body


def obj(*chunks):
    return b'OBJ' + b''.join(chunks) + b'\x00'


# ---- versions 4 and 5 ----

def head45(near=0.0, far=0.0, low=(-1, -1, -1), high=(1, 1, 1), word=7):
    return i32(word) + i32(0) + i32(0) + f32(near, far, 0.0) + f32(*low) + f32(*high)


def vertex16(position, uv):
    """The test shader's layout: POSITION as three floats, TEXCOORDS as two halves (16 bytes)."""
    return f32(*position) + half(uv[0]) + half(uv[1])


def mesh45(vertices, triangles, bones=(), data=None):
    body = u8(len(bones)) + b''.join(u32(b) for b in bones)
    data = b''.join(vertex16(p, uv) for p, uv in vertices) if data is None else data
    body += u16(len(vertices)) + u32(len(data)) + data
    body += i32(len(triangles)) + b''.join(u16(a) + u16(b) + u16(c) for a, b, c in triangles)
    return body


def entry45(material, mesh=None, shader=None, v5=False):
    body = key(material)
    if material is None:
        return body
    if v5:
        body += key(shader)
    if mesh is None:
        return body + u8(0)
    return body + u8(1) + mesh


def layer45(version, name, entries, scale=(1, 1, 1), **head):
    body = f32(*scale) + string(name) + head45(**head) + i32(len(entries)) + b''.join(entries)
    return chunk('LR00%d' % version, body)


TRIANGLE = [((0, 0, 0), (0.25, -0.5)), ((1, 0, 0), (1.0, 0.0)), ((0, 1, 0), (0.0, 1.0))]


def triangle_mesh(shift=0.0):
    return mesh45([((p[0] + shift, p[1], p[2]), uv) for p, uv in TRIANGLE], [(0, 1, 2)])


# ---- versions 2 and 3 ----

def legacy_vertex(position, normal=(0, 0, 1), uv=(0, 0), weights=()):
    return (f32(*position) + f32(*normal) + f32(*uv) + u16(0) + u8(len(weights)) +
            b''.join(u32(b) + f32(w) for b, w in weights))


def legacy_mesh(vertices, triangles, bones=(), tags=b'\x00'):
    body = u8(len(bones)) + b''.join(u32(b) for b in bones)
    body += u16(len(vertices)) + b''.join(vertices)
    body += i32(len(triangles)) + b''.join(u16(a) + u16(b) + u16(c) + bytes(12) for a, b, c in triangles)
    return body + tags


def legacy_entry(material, mesh):
    return key(material) + u8(1) + mesh


def morph(name, offsets):
    return u8(len(name)) + name.encode() + u16(len(offsets)) + b''.join(u16(i) + f32(*o) for i, o in offsets)


def legacy_layer(version, name, entries, morphs=(), scale=(1, 1, 1)):
    body = f32(*scale) + string(name) + i32(0) * 3 + f32(0, 0, 0) + f32(-2, -2, -2) + f32(2, 2, 2)
    body += i32(len(entries)) + b''.join(entries) + i32(len(morphs)) + b''.join(morphs)
    return chunk('LR00%d' % version, body)


def billboards(material, records=None):
    body = f32(1, 1, 1) + string('trees') + i32(0) * 3 + f32(5.0, 40.0, 99.0) + f32(-3, 0, -3) + f32(3, 6, 3)
    body += key(material)
    if material is not None:
        if records is None:
            body += u8(0)
        else:
            body += u8(1) + i32(len(records)) + b''.join(f32(*r) for r in records)
    return chunk('BLR01', body)


def reference(layer, material, index, shader=None):
    return chunk('LRR01', string(layer) + key(material) + key(shader) + i32(index) + f32(2.0, 64.0, 0.0))


def files():
    tri = [((0, 0, 0), (0, 0)), ((1, 0, 0), (1, 0)), ((0, 1, 0), (0, 1))]
    six = [(99, 0.1), (10, 0.2), (20, 0.3), (77, 0.4), (30, 0.5), (10, 0.6)]
    skinned = [legacy_vertex((1, 2, 3), weights=six), legacy_vertex((0, 0, 0)), legacy_vertex((0, 1, 0))]
    legacy_static = legacy_mesh([legacy_vertex(p, uv=uv) for p, uv in tri], [(0, 1, 2)],
                                tags=b'\x01' + u16(2) + u16(1) + u16(5) + u16(0) + b'\x03\x00')
    big_morph = morph('smile', [(i, (1.0, 0.0, 0.0)) for i in range(40000)])
    square = [legacy_vertex(p) for p in ((0, 0, 0), (2, 0, 0), (2, 2, 0), (0, 2, 0))]
    layers = obj(
        chunk('VER01', i32(4)),
        layer45(4, 'visible', [entry45('shaded', triangle_mesh()), entry45(None), entry45('shaded', triangle_mesh(1))]),
        layer45(4, 'visible', [entry45('shaded', triangle_mesh(2)) for _ in range(3)], far=100.0),
        reference('shadow', 'plain', 1),
        reference('shadow', 'plain', 5),
        chunk('VER01', i32(0)),
        billboards(None),
        billboards('plain', [[float(r * 13 + k) for k in range(13)] for r in range(2)]),
        chunk('LR001'),
        chunk('LRS01', i32(9)))
    return {
        'empty.obj': obj(),
        'notobj.obj': b'OBX\x00',
        'layers.obj': layers,
        'collision.obj': obj(
            layer45(5, 'my collision layer', [entry45('shaded', triangle_mesh(), shader=None, v5=True),
                                              entry45('plain', triangle_mesh(), shader=None, v5=True)]),
            layer45(4, 'Collision', [entry45('shaded', triangle_mesh())]),
            layer45(4, 'collision', [entry45('shaded', mesh45(TRIANGLE, [(0, 1, 2)], data=bytes(40)))]),
            chunk('CLPS1', i32(3))),
        'legacy.obj': obj(
            chunk('VER01', i32(2)),
            legacy_layer(3, 'visible', [
                legacy_entry('shaded', legacy_static),
                legacy_entry('shaded', legacy_mesh(skinned, [(0, 1, 2)], bones=(10, 20, 30))),
                legacy_entry('plain', legacy_static),
            ], morphs=[big_morph, morph('blink', [(40001, (0.0, 1.0, 0.0))])]),
            legacy_layer(3, 'collision', [legacy_entry('plain', legacy_mesh(square, [(0, 1, 2), (0, 2, 3)]))],
                         scale=(2, 2, 2)),
            chunk('LRS01', i32(5))),
        'resize.obj': obj(
            layer45(4, 'post', [entry45('shaded', triangle_mesh()),
                                key('shaded') + u8(1) + u8(0) + u16(3) + u32(48) + bytes(48) + i32(1000000),
                                entry45('shaded', triangle_mesh())])),
        'longname.obj': obj(chunk('CLPS1', i32(3)), layer45(4, 'x' * 300, [])),
        'negname.obj': obj(chunk('CLPS1', i32(3)), chunk('LR004', f32(1, 1, 1) + i32(-5))),
        'lying.obj': obj(chunk('LR004', f32(1, 1, 1) + string('visible') + head45() + i32(0x7FFFFFFF))),
    }


def main():
    folder = sys.argv[1]
    for pair in sys.argv[2:]:
        name, value = pair.split('=')
        HASHES[name] = int(value)
    for name, data in files().items():
        with open(folder + '/' + name, 'wb') as out:
            out.write(data)


if __name__ == '__main__':
    main()
