/*
 * Turns a sequence of node and value calls into the binary DB byte stream without building a tree.
 * Opening a node leaves its value list open, and the first child or the node's own end writes the
 * terminator, so values must come before children. Whole subtrees go through the same open, value
 * and close steps. Finishing reports the kept names that had to be hashed and whether the writes
 * succeeded.
 */
#include "kz/base/kzDBBinaryWriter.h"

#include "kz/base/kzDBLoader.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"

#include <bit>
#include <cstring>

namespace kz {

using dbform::isFixedSizeType;
using dbform::kEnd;
using dbform::kMarker;

DBBinaryWriter::DBBinaryWriter(OutputStream& out, bool keepNames)
    : m_out(out, ByteOrder::Little), m_keepNames(keepNames)
{
}

void DBBinaryWriter::key(const HashKey& key)
{
    // A zero length byte announces a hash, so an empty name has to take the hash path too. The
    // name "abc" takes 4 bytes, a hash 5.
    if (m_keepNames && key.hasName() && !key.getName().isEmpty()) {
        const String& name = key.getName();
        if (name.getLength() <= DBLoader::kMaxBinaryNameLength) {
            m_out.u8(static_cast<uint8_t>(name.getLength()));
            m_out.bytes(name.getData(), name.getLength());
            return;
        }
        if (m_longNames++ == 0)
            m_firstLongName = name;
    }
    m_out.u8(0);
    m_out.u32(key.getHash());
}

void DBBinaryWriter::closeValues()
{
    if (!m_valuesOpen)
        return;
    m_out.u8(kEnd);
    m_valuesOpen = false;
}

void DBBinaryWriter::beginNode(const HashKey& nodeKey)
{
    // A child gets two markers: this one tells the reader that another child follows rather than
    // the end byte, the next is the node's own leading byte. The root has only the latter.
    if (m_depth > 0) {
        closeValues();
        m_out.u8(kMarker);
    }
    m_out.u8(kMarker);
    key(nodeKey);
    m_valuesOpen = true;
    ++m_depth;
}

void DBBinaryWriter::endNode()
{
    // A node without children still has its values open here, so it closes with two end bytes.
    closeValues();
    m_out.u8(kEnd);
    --m_depth;
}

void DBBinaryWriter::value(const HashKey& valueKey, const DBValue& value)
{
    const int type = value.getType();
    // Size 0 passes, since the reader skips such a value after its head.
    if (isFixedSizeType(type) && value.getSize() != 4 && value.getSize() != 0)
        return;
    m_out.u8(kMarker);
    key(valueKey);
    m_out.u8(static_cast<uint8_t>(type));
    m_out.u16(static_cast<uint16_t>(value.getSize()));
    if (isFixedSizeType(type) && value.getSize() == 4) {
        // Held in host order; the file holds little-endian.
        uint32_t bits;
        std::memcpy(&bits, value.getData(), 4);
        m_out.u32(bits);
    } else {
        m_out.bytes(value.getData(), value.getSize());
    }
}

void DBBinaryWriter::text(const HashKey& valueKey, const char* text)
{
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    if (length > static_cast<size_t>(DBValue::kMaxSize - 1)) {
        // The value refuses it (logged) and stays empty.
        value(valueKey, DBValue(text));
        return;
    }
    m_out.u8(kMarker);
    key(valueKey);
    m_out.u8(DB_TYPE_STRING);
    // The size counts the terminator, so "abc" is stored with size 4.
    m_out.u16(static_cast<uint16_t>(length + 1));
    m_out.bytes(text != nullptr ? text : "", static_cast<int>(length));
    m_out.u8(0);
}

void DBBinaryWriter::fixedValue(const HashKey& valueKey, uint8_t type, uint32_t bits)
{
    m_out.u8(kMarker);
    key(valueKey);
    m_out.u8(type);
    m_out.u16(4);
    m_out.u32(bits);
}

void DBBinaryWriter::unsignedNumber(const HashKey& valueKey, uint32_t number)
{
    fixedValue(valueKey, DB_TYPE_DWORD, number);
}

void DBBinaryWriter::signedNumber(const HashKey& valueKey, int32_t number)
{
    fixedValue(valueKey, DB_TYPE_INTEGER, static_cast<uint32_t>(number));
}

void DBBinaryWriter::floatNumber(const HashKey& valueKey, float number)
{
    fixedValue(valueKey, DB_TYPE_FLOAT, std::bit_cast<uint32_t>(number));
}

void DBBinaryWriter::node(const DBNode& root)
{
    // Pre-order walk without recursion: a tree built in code may be of any depth.
    auto open = [this](const DBNode& node) {
        beginNode(node.getKey());
        for (const DBValueEntry* entry : node.valueList())
            value(entry->m_key, entry->m_value);
    };
    const DBNode* current = &root;
    open(*current);
    for (;;) {
        if (const DBNode* child = current->getFirstChild()) {
            current = child;
            open(*current);
            continue;
        }
        endNode();
        // Climbing closes each parent whose last child is done. For a root with children A
        // (holding B) and C, B and A close, C opens and closes, then the root closes. Siblings of
        // the root are not visited.
        while (current != &root && current->getNextSibling() == nullptr) {
            current = current->getParent();
            endNode();
        }
        if (current == &root)
            break;
        current = current->getNextSibling();
        open(*current);
    }
}

bool DBBinaryWriter::finish()
{
    if (m_longNames > 0)
        KZ_LOG_WARNING("%d DB key names longer than %d bytes written as hashes (first: %.64s...)\n", m_longNames,
                       DBLoader::kMaxBinaryNameLength, m_firstLongName.getData());
    // A later call then warns only about names met after this one.
    m_longNames = 0;
    m_out.sync();
    return m_out.ok();
}

} // namespace kz
