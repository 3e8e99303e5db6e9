#pragma once

#include "kz/base/kzByteWriter.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzString.h"

#include <cstdint>

namespace kz {

class DBNode;
class HashKey;
class OutputStream;

// The bytes and types that structure the binary DB form, shared by its reader and writer.
namespace dbform {
// Before each node, value and child.
constexpr uint8_t kMarker = 1;
// After the values of a node and after its children.
constexpr uint8_t kEnd = 0;
// Types whose data is one 32-bit number.
constexpr bool isFixedSizeType(int type)
{
    return type == DB_TYPE_DWORD || type == DB_TYPE_INTEGER || type == DB_TYPE_FLOAT;
}
} // namespace dbform

// Writes the binary DB form (see DBLoader) node by node, so that data held in structures of its
// own is written without first building a tree of it: the bytes are those DBLoader::saveBinary
// writes for the tree the calls describe.
//
// beginNode opens a node (the first one is the root, every later one a child of the innermost
// open node); its values follow, then its children, each opened the same way or written whole by
// node; endNode closes it. With keepNames, kept names of up to DBLoader::kMaxBinaryNameLength
// bytes are written as names, all other keys as their hash.
class DBBinaryWriter {
public:
    DBBinaryWriter(OutputStream& out, bool keepNames);
    DBBinaryWriter(const DBBinaryWriter&) = delete;
    DBBinaryWriter& operator=(const DBBinaryWriter&) = delete;

    void beginNode(const HashKey& key);
    // A value of the node opened last, before its first child. A number whose size is not 4 (set
    // through setData) is left out: it would make the file unreadable.
    void value(const HashKey& key, const DBValue& value);
    // The values DBValue's text, unsigned, signed and float setters make.
    void text(const HashKey& key, const char* text);
    void unsignedNumber(const HashKey& key, uint32_t number);
    void signedNumber(const HashKey& key, int32_t number);
    void floatNumber(const HashKey& key, float number);
    // The node with its values and its whole subtree, as a child of the innermost open node (or as
    // the root).
    void node(const DBNode& node);
    void endNode();

    // Logs the kept names that were too long for the form (one warning); false when a write
    // failed.
    bool finish();

private:
    void key(const HashKey& key);
    // The end of the values of the node opened last, once its first child or its end comes.
    void closeValues();
    void fixedValue(const HashKey& key, uint8_t type, uint32_t bits);

    ByteWriter m_out;
    bool m_keepNames;
    int m_depth = 0;
    bool m_valuesOpen = false;
    int m_longNames = 0;
    String m_firstLongName;
};

} // namespace kz
