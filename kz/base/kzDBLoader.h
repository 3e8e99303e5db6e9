#pragma once

#include "kz/base/kzByteOrder.h"

#include <cstdint>
#include <vector>

namespace kz {

class ByteReader;
class DBArena;
class DBNode;
class HashKey;
class InputStream;
class OutputStream;

namespace file {
class File;
}

// Reads data files into DB trees and writes trees back out, in two forms:
//
// - XML text, read by a small scanner of its own that knows elements, attributes, text and
//   comments only (no entities, no character sets: bytes are taken as they are). The stream
//   becomes a root node (hash 0, no name) whose children are the top-level elements; an element
//   is a node keyed by its tag name (name kept); an attribute is a value keyed by the hash of its
//   name holding the text (DB_TYPE_STRING, or DB_TYPE_BINARY when it was percent-encoded); the
//   text between tags is a child node of hash kTextKey holding the text under kTextKey. Malformed
//   text is not rejected: mismatched closing tags are skipped, open elements end with the data.
//
// - The binary form, chosen when the first byte is 1: node = 0x01, key, values, children; key =
//   one byte n, then n name bytes or (n = 0) a u32 hash; each value = 0x01, key, type byte, u16
//   size, data; each child = 0x01 and the child node; both lists end with 0x00. Numbers are
//   little-endian, or big-endian when the input stream's swap flag is set. A value whose bytes
//   read as a decimal number (text up to its NUL) comes back as DB_TYPE_INTEGER, except raw
//   bytes (DB_TYPE_BINARY) with a zero byte inside, which come back as they are.
//
// Data from outside is never trusted: names and values are read against what the stream holds,
// nesting deeper than kMaxDepth levels below the root fails the load, and a fixed-size value whose
// size is not 4 fails the load. Binary data that simply ends early yields what was read before.
//
// One load at a time per loader; separate loaders may work on separate threads.
class DBLoader {
public:
    // Key hash of text nodes and of the value holding their text.
    static constexpr uint32_t kTextKey = 7901;
    // Levels of nodes below the root that a load accepts.
    static constexpr int kMaxDepth = 256;
    // Longer texts between two tags are cut.
    static constexpr int kMaxTextLength = 2047;
    // Longer tag names are cut.
    static constexpr int kMaxTagLength = 4095;
    // Characters of a start tag after its name; what follows is read as text.
    static constexpr int kMaxAttributeTextLength = 1024;
    // Longest name the binary form holds; longer kept names are written as their hash.
    static constexpr int kMaxBinaryNameLength = 255;

    DBLoader();
    ~DBLoader();
    DBLoader(const DBLoader&) = delete;
    DBLoader& operator=(const DBLoader&) = delete;

    // A new tree owned by the caller; null for a null stream or data that fails to load (logged).
    // Text is read to the end of the stream. After a binary tree the stream is moved back to the
    // tree's last byte, so data behind it stays in the stream (logged when the stream cannot move
    // back).
    DBNode* load(InputStream* stream);
    // Reads an open file through a read-ahead block; the file stays open and the caller's. Defined
    // by the file module (kz_file), which a caller of the file forms links.
    DBNode* load(file::File* file);

    // The node and its subtree in the binary form. With keepNames, kept names of up to
    // kMaxBinaryNameLength bytes are written as names; all other keys as their hash (longer
    // names with one warning per call). False for a null node or stream or a short write.
    static bool saveBinary(const DBNode* node, OutputStream* out, bool keepNames);
    // The node and its subtree as XML text, each element indented by its depth in tabs, lines
    // ended by "\r\n". Keys without a kept name are written as their hash in signed decimal;
    // nothing is escaped. False for a null node or stream or a short write.
    static bool writeXML(const DBNode* node, OutputStream* out, int depth);
    // The name the game code uses for writeXML.
    static bool saveText(const DBNode* node, OutputStream* out, int depth)
    {
        return writeXML(node, out, depth);
    }
    // writeXML into memory, then into the open file in blocks of 1024 bytes (kz_file).
    static bool saveXML(const DBNode* node, file::File* file, int depth);

private:
    enum class Result { Done, Ended, Failed };

    DBNode* loadText();
    DBNode* loadBinary();

    // Read-ahead shared by both forms; nextByte gives -1 at the end of the data.
    bool fillBlock(int wanted);
    int nextByte();
    bool hasMore();

    // Text form. readChar skips comments.
    int readChar();
    // Done when the parent's closing tag was read.
    Result scanElements(DBNode* parent, int depth);
    Result tooDeep();
    void addAttributes(DBNode* element, int length);
    void addText(DBNode* parent, int length);

    // Binary form. ensure: true when count bytes (at most the block's size) are in the block,
    // reading on when needed; false when the stream ends first.
    bool ensure(int count);
    uint8_t takeByte();
    // Any number of bytes; false when the stream ends first.
    bool readBytes(void* target, int count);
    // A key whose bytes are all in the block: the name into m_keyName, or (empty name) the stored
    // hash into hash.
    void parseKey(ByteReader& in, uint32_t& hash);
    // Reads a node after its leading byte and appends it to parent (or hands it out as root).
    Result readNode(DBNode* parent, int depth, DBNode*& root);
    Result readValues(DBNode* node);

    InputStream* m_stream = nullptr;
    // Memory of the tree being loaded.
    DBArena* m_arena = nullptr;

    char* m_text;
    char* m_tag;
    char* m_attributeText;
    char* m_attributeName;
    char* m_attributeValue;

    // Read-ahead block.
    unsigned char* m_block;
    int m_blockPosition = 0;
    int m_blockFill = 0;
    bool m_streamEnded = false;
    // The stream's swap flag, read once per binary load.
    ByteOrder m_order = ByteOrder::Little;

    // Name of the binary key just read, terminated.
    char m_keyName[kMaxBinaryNameLength + 1];
    // Data of one binary value plus a terminator, grown on demand.
    std::vector<unsigned char> m_valueBytes;
};

} // namespace kz
