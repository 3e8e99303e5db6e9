#pragma once

class btCollisionShape;

namespace kz {

class ByteReader;
class ByteWriter;

// The record of one physics-library shape: its library shape type (uint32), then the data of that
// type. Boxes, triangles, convex hulls, spheres, capsules, cones, cylinders and compounds carry
// their dimensions (scaling folded in, margin left out); any other type is written as its number
// alone. A record goes from the library to the library, so compound child rotations are the
// library's quaternions as they stand.
void writeShapeRecord(ByteWriter& out, const btCollisionShape* shape);

// A new library shape built from a record, or null: for a type without a record, a cone or
// cylinder with an up axis outside 0 to 2, a compound with a child rotation of no length, and a
// record the reader cannot read whole (the reader
// has then failed; compounds nested deeper than a shape description may be are refused). A restored shape has the
// library's default margin and unit scaling. A compound owns none of its children: free a
// restored shape with deleteShapeTree.
btCollisionShape* readShapeRecord(ByteReader& in, int depth = 0);

// Deletes a library shape and, for a compound, every child shape below it.
void deleteShapeTree(btCollisionShape* shape);

} // namespace kz
