#include "kz/base/kzDBLoader.h"

#include "kz/base/kzDBNode.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzStream.h"
#include "kz/base/kzString.h"
#include "kz/debug/kzLogger.h"
#include "kz/file/kzCachedInputStream.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileStream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kz {

namespace {

// Each buffer holds its longest content and a terminator.
constexpr int kTextCapacity = DBLoader::kMaxTextLength + 1;
// A closing tag's '/' does not count against the name's length, so that it matches a cut name.
constexpr int kTagCapacity = DBLoader::kMaxTagLength + 2;
constexpr int kAttributeTextCapacity = DBLoader::kMaxAttributeTextLength + 1;
constexpr int kAttributeNameCapacity = 4096;
constexpr int kAttributeValueCapacity = 4096;
constexpr int kReadBlockSize = 4096;
// Read-ahead of load(File*) and write blocks of saveXML.
constexpr int kFileBlockSize = 1024;

constexpr uint8_t kMarker = 1;
constexpr uint8_t kEnd = 0;

inline bool isSpace(int c) { return c == '\t' || c == ' ' || c == '\r' || c == '\n'; }

inline int hexDigit(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// isNumeric of text that is not terminated.
bool isNumericText(const unsigned char* text, int length)
{
    int i = 0;
    while (i < length && (text[i] == ' ' || text[i] == '-'))
        ++i;
    for (; i < length; ++i)
        if (!isDigit(static_cast<char>(text[i])))
            return false;
    return true;
}

// parseInt of text that is not terminated; short numbers, the common case, need no heap copy.
int parseIntText(const unsigned char* text, int length)
{
    char small[32];
    if (length < static_cast<int>(sizeof(small))) {
        std::memcpy(small, text, static_cast<size_t>(length));
        small[length] = 0;
        return parseInt(small);
    }
    String copy;
    copy.reallocate(length, reinterpret_cast<const char*>(text), length);
    copy.setLength(length);
    return parseInt(copy.getData());
}

inline bool isFixedSizeType(int type)
{
    return type == DB_TYPE_DWORD || type == DB_TYPE_INTEGER || type == DB_TYPE_FLOAT;
}

// Writes to an output stream and remembers whether any write came up short.
class Writer {
public:
    explicit Writer(OutputStream* out) : m_out(out) {}

    void bytes(const void* data, int count)
    {
        if (count > 0 && m_out->write(data, count) != count)
            m_ok = false;
    }
    void byte(uint8_t value) { bytes(&value, 1); }
    void text(const char* text) { bytes(text, static_cast<int>(std::strlen(text))); }
    void text(const StringBase& text) { bytes(text.getData(), text.getLength()); }
    void tabs(int count)
    {
        for (int i = 0; i < count; ++i)
            byte('\t');
    }
    void uint16(uint16_t value)
    {
        const uint8_t out[2] = {uint8_t(value), uint8_t(value >> 8)};
        bytes(out, 2);
    }
    void uint32(uint32_t value)
    {
        const uint8_t out[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                                uint8_t(value >> 24)};
        bytes(out, 4);
    }
    bool ok() const { return m_ok; }

private:
    OutputStream* m_out;
    bool m_ok = true;
};

// ---------------------------------------------------------------------------------------------
// Binary writing

// Kept names too long for the binary form, reported once per save.
struct LongNames {
    int m_count = 0;
    const String* m_first = nullptr;
};

void writeBinaryKey(Writer& out, const HashKey& key, bool keepNames, LongNames& longNames)
{
    if (keepNames && key.hasName() && !key.getName().isEmpty()) {
        const String& name = key.getName();
        if (name.getLength() <= DBLoader::kMaxBinaryNameLength) {
            out.byte(static_cast<uint8_t>(name.getLength()));
            out.text(name);
            return;
        }
        if (longNames.m_count++ == 0)
            longNames.m_first = &name;
    }
    out.byte(0);
    out.uint32(key.getHash());
}

void writeBinaryHead(Writer& out, const DBNode& node, bool keepNames, LongNames& longNames)
{
    out.byte(kMarker);
    writeBinaryKey(out, node.getKey(), keepNames, longNames);
    for (const DBValueEntry* entry : node.valueList()) {
        const DBValue& value = entry->m_value;
        // A number of another size (possible through setData) would make the file unreadable;
        // such a value converts as empty anyway.
        if (isFixedSizeType(value.getType()) && value.getSize() != 4 && value.getSize() != 0)
            continue;
        out.byte(kMarker);
        writeBinaryKey(out, entry->m_key, keepNames, longNames);
        out.byte(static_cast<uint8_t>(value.getType()));
        out.uint16(static_cast<uint16_t>(value.getSize()));
        if (isFixedSizeType(value.getType()) && value.getSize() == 4) {
            // Held in host order; the file holds little-endian.
            uint32_t bits;
            std::memcpy(&bits, value.getData(), 4);
            out.uint32(bits);
        } else {
            out.bytes(value.getData(), value.getSize());
        }
    }
    out.byte(kEnd);
}

// ---------------------------------------------------------------------------------------------
// XML writing

void writeXMLName(Writer& out, const HashKey& key)
{
    if (key.hasName()) {
        out.text(key.getName());
        return;
    }
    char number[16];
    std::snprintf(number, sizeof(number), "%d", static_cast<int32_t>(key.getHash()));
    out.text(number);
}

void writeXMLValue(Writer& out, const DBValue& value)
{
    const int type = value.getType();
    if (type >= DB_TYPE_DWORD && type <= DB_TYPE_STRING) {
        out.text(value.toString());
        return;
    }
    // Raw bytes: letters and digits as they are, every other byte as "%xx".
    static const char kHex[] = "0123456789abcdef";
    const unsigned char* data = static_cast<const unsigned char*>(value.getData());
    for (int i = 0; i < value.getSize(); ++i) {
        const unsigned char c = data[i];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            out.byte(c);
        } else {
            const char encoded[3] = {'%', kHex[c >> 4], kHex[c & 15]};
            out.bytes(encoded, 3);
        }
    }
}

// The start tag and, for a node without children, the rest of the element.
void openXMLElement(Writer& out, const DBNode& node, int depth)
{
    out.tabs(depth);
    out.byte('<');
    writeXMLName(out, node.getKey());
    for (const DBValueEntry* entry : node.valueList()) {
        if (entry->m_key.getHash() == DBLoader::kTextKey)
            continue;
        out.byte(' ');
        writeXMLName(out, entry->m_key);
        out.bytes("=\"", 2);
        writeXMLValue(out, entry->m_value);
        out.byte('"');
    }
    const DBValue* text = node.getValue(HashKey(DBLoader::kTextKey));
    const bool hasChildren = node.getChildCount() > 0;
    if (text == nullptr && !hasChildren) {
        out.bytes("/>", 2);
        return;
    }
    out.byte('>');
    if (text != nullptr)
        writeXMLValue(out, *text);
    if (!hasChildren) {
        out.bytes("</", 2);
        writeXMLName(out, node.getKey());
        out.byte('>');
    }
}

void closeXMLElement(Writer& out, const DBNode& node, int depth)
{
    out.bytes("\r\n", 2);
    out.tabs(depth);
    out.bytes("</", 2);
    writeXMLName(out, node.getKey());
    out.byte('>');
}

} // namespace

DBLoader::DBLoader()
    : m_text(new char[kTextCapacity]),
      m_tag(new char[kTagCapacity]),
      m_attributeText(new char[kAttributeTextCapacity]),
      m_attributeName(new char[kAttributeNameCapacity]),
      m_attributeValue(new char[kAttributeValueCapacity]),
      m_block(new unsigned char[kReadBlockSize])
{
}

DBLoader::~DBLoader()
{
    delete[] m_text;
    delete[] m_tag;
    delete[] m_attributeText;
    delete[] m_attributeName;
    delete[] m_attributeValue;
    delete[] m_block;
}

// ---------------------------------------------------------------------------------------------
// Reading

inline int DBLoader::nextByte()
{
    if (m_blockPosition == m_blockFill && !fillBlock(1))
        return -1;
    return m_block[m_blockPosition++];
}

DBNode* DBLoader::load(InputStream* stream)
{
    if (stream == nullptr)
        return nullptr;
    m_stream = stream;
    m_blockPosition = 0;
    m_blockFill = 0;
    m_streamEnded = false;
    DBNode* root;
    const int first = nextByte();
    if (first == kMarker) {
        root = loadBinary();
        // Hands back what was read ahead, so that data after the tree stays in the stream.
        const int unread = m_blockFill - m_blockPosition;
        if (unread > 0 && !stream->seekRead(-unread, BaseStream::SEEK_FROM_CURRENT))
            Logger::log(1, 1, 3, __FILE__, "kz::DBLoader::load", __LINE__,
                        "The stream cannot move back; %d bytes after the binary DB data are "
                        "lost\n",
                        unread);
    } else {
        if (first >= 0)
            --m_blockPosition; // the text starts with it
        root = loadText();
    }
    m_stream = nullptr;
    return root;
}

DBNode* DBLoader::load(file::File* file)
{
    if (file == nullptr)
        return nullptr;
    FileInputStream source(file, BaseStream::FLAG_NOT_OWNER);
    CachedInputStream cached(&source, kFileBlockSize);
    DBNode* root = load(&cached);
    // Leaves the file just behind what was loaded (a binary tree may have data after it).
    cached.flush();
    return root;
}

// Keeps the unread bytes and tops the block up until `wanted` of them are there or the stream ends.
bool DBLoader::fillBlock(int wanted)
{
    if (m_blockFill - m_blockPosition >= wanted)
        return true;
    if (m_blockPosition > 0) {
        m_blockFill -= m_blockPosition;
        std::memmove(m_block, m_block + m_blockPosition, static_cast<size_t>(m_blockFill));
        m_blockPosition = 0;
    }
    while (!m_streamEnded && m_blockFill < wanted) {
        const int got = m_stream->read(m_block + m_blockFill, kReadBlockSize - m_blockFill);
        if (got <= 0)
            m_streamEnded = true;
        else
            m_blockFill += std::min(got, kReadBlockSize - m_blockFill);
    }
    return m_blockFill >= wanted;
}

bool DBLoader::hasMore() { return m_blockPosition < m_blockFill || fillBlock(1); }

// ---------------------------------------------------------------------------------------------
// Text form

int DBLoader::readChar()
{
    const int c = nextByte();
    if (c != '<')
        return c;
    if (!fillBlock(3) || std::memcmp(m_block + m_blockPosition, "!--", 3) != 0)
        return '<';
    m_blockPosition += 3;
    // "-->" ends the comment; after a '-' that did not lead to it the search restarts with the
    // character after the one that broke the sequence, so "--->" does not end it.
    for (;;) {
        int d = nextByte();
        if (d < 0)
            return '<';
        if (d != '-')
            continue;
        d = nextByte();
        if (d < 0)
            return '<';
        if (d != '-')
            continue;
        d = nextByte();
        if (d < 0)
            return '<';
        if (d == '>')
            break;
    }
    // Not examined for a comment: a comment straight after a comment reads as a tag.
    return nextByte();
}

DBNode* DBLoader::loadText()
{
    DBNode* root = new DBNode();
    while (hasMore()) {
        if (scanElements(root, 0) == Result::Failed) {
            delete root;
            return nullptr;
        }
    }
    return root;
}

void DBLoader::addText(DBNode* parent, int length)
{
    m_text[length] = 0;
    DBNode* node = new DBNode(kTextKey);
    node->addValue(HashKey(kTextKey), DBValue())->setValue(m_text);
    parent->addChild(node);
}

DBLoader::Result DBLoader::tooDeep()
{
    Logger::log(1, 1, 4, __FILE__, "kz::DBLoader::scanElements", __LINE__,
                "DB text nests nodes deeper than %d levels; load failed\n", kMaxDepth);
    return Result::Failed;
}

// Elements and text nodes alike lie at most kMaxDepth levels below the root, as in the binary
// form, so that every tree loaded from text can be saved in binary and loaded again.
DBLoader::Result DBLoader::scanElements(DBNode* parent, int depth)
{
    for (;;) {
        int c;
        int textLength = 0;
        while ((c = readChar()) != '<') {
            if (c < 0)
                return Result::Ended; // text after the last tag is dropped
            if (textLength == 0 && (c == '\t' || c == '\n' || c == '\r'))
                continue;
            if (textLength < kMaxTextLength)
                m_text[textLength++] = static_cast<char>(c);
        }
        if (textLength > 0) {
            if (depth >= kMaxDepth)
                return tooDeep();
            addText(parent, textLength);
        }
        if (!hasMore())
            return Result::Ended;

        int tagLength = 0;
        bool complete = false;
        bool selfClosing = false;
        for (;;) {
            c = readChar();
            if (c < 0 || isSpace(c))
                break;
            if (c == '>') {
                complete = true;
                break;
            }
            if (c == '/' && tagLength > 0)
                selfClosing = true;
            if (tagLength < kMaxTagLength + (m_tag[0] == '/' ? 1 : 0))
                m_tag[tagLength++] = static_cast<char>(c);
        }
        m_tag[tagLength] = 0;

        int attributeLength = 0;
        if (!complete && c >= 0) {
            bool quoted = false;
            int previous = c;
            while (attributeLength < kMaxAttributeTextLength) {
                c = readChar();
                if (c < 0)
                    break;
                if (c == '>' && !quoted) {
                    selfClosing = selfClosing || previous == '/';
                    break;
                }
                if (c == '"')
                    quoted = !quoted;
                m_attributeText[attributeLength++] = static_cast<char>(c);
                previous = c;
            }
        }

        if (m_tag[0] == '/') {
            if (hashString(m_tag + 1) == parent->getKey().getHash())
                return Result::Done;
            continue; // a closing tag of another element is skipped
        }
        if (selfClosing) {
            char* slash = std::strchr(m_tag, '/');
            if (slash != nullptr)
                *slash = 0;
        }
        if (depth >= kMaxDepth)
            return tooDeep();
        DBNode* element = new DBNode(m_tag);
        addAttributes(element, attributeLength);
        parent->addChild(element);
        if (!selfClosing) {
            const Result result = scanElements(element, depth + 1);
            if (result != Result::Done)
                return result;
        }
    }
}

void DBLoader::addAttributes(DBNode* element, int length)
{
    const char* text = m_attributeText;
    int p = 0;
    while (p < length) {
        while (p < length && isSpace(text[p]))
            ++p;
        if (p >= length)
            break;
        int nameLength = 0;
        while (p < length && text[p] != '=' && text[p] != ' ') {
            if (nameLength < kAttributeNameCapacity - 1)
                m_attributeName[nameLength++] = text[p];
            ++p;
        }
        if (p < length)
            ++p; // the '=' or space
        while (p < length && text[p] != '"' && text[p] != '\'')
            ++p;
        if (p < length)
            ++p; // the opening quote
        int valueLength = 0;
        bool percent = false;
        while (p < length && text[p] != '"' && text[p] != '\'') {
            percent = percent || text[p] == '%';
            if (valueLength < kAttributeValueCapacity - 1)
                m_attributeValue[valueLength++] = text[p];
            ++p;
        }
        if (p < length)
            ++p; // the closing quote
        if (nameLength == 0 || valueLength == 0)
            continue;
        m_attributeName[nameLength] = 0;
        m_attributeValue[valueLength] = 0;
        // Values are filled in place: addValue copies the value it is given.
        DBValue* stored = element->addValue(HashKey(m_attributeName), DBValue());
        if (!percent) {
            stored->setValue(m_attributeValue);
            continue;
        }
        // Decoded in place: the bytes never outgrow the text.
        char* value = m_attributeValue;
        int decoded = 0;
        for (int i = 0; i < valueLength;) {
            if (value[i] != '%') {
                value[decoded++] = value[i++];
                continue;
            }
            const int high = i + 1 < valueLength ? hexDigit(value[i + 1]) : -1;
            const int low = i + 2 < valueLength ? hexDigit(value[i + 2]) : -1;
            value[decoded++] = static_cast<char>(high >= 0 && low >= 0 ? high * 16 + low : 0);
            i += 3;
        }
        stored->setData(value, decoded, DB_TYPE_BINARY);
    }
}

// ---------------------------------------------------------------------------------------------
// Binary form

bool DBLoader::readBytes(void* target, int count)
{
    unsigned char* out = static_cast<unsigned char*>(target);
    while (count > 0) {
        if (m_blockPosition == m_blockFill && !fillBlock(1))
            return false;
        const int n = std::min(count, m_blockFill - m_blockPosition);
        std::memcpy(out, m_block + m_blockPosition, static_cast<size_t>(n));
        m_blockPosition += n;
        out += n;
        count -= n;
    }
    return true;
}

inline const uint8_t* DBLoader::takeBytes(uint8_t* copy, int count)
{
    if (m_blockFill - m_blockPosition >= count) {
        const uint8_t* in = m_block + m_blockPosition;
        m_blockPosition += count;
        return in;
    }
    return readBytes(copy, count) ? copy : nullptr;
}

inline bool DBLoader::readByte(uint8_t& value)
{
    const int c = nextByte();
    value = static_cast<uint8_t>(c);
    return c >= 0;
}

bool DBLoader::readUInt16(uint16_t& value)
{
    uint8_t copy[2];
    const uint8_t* in = takeBytes(copy, 2);
    if (in == nullptr)
        return false;
    value = m_stream->isByteSwap() ? uint16_t(in[0] << 8 | in[1]) : uint16_t(in[1] << 8 | in[0]);
    return true;
}

bool DBLoader::readUInt32(uint32_t& value)
{
    uint8_t copy[4];
    const uint8_t* in = takeBytes(copy, 4);
    if (in == nullptr)
        return false;
    if (m_stream->isByteSwap())
        value = uint32_t(in[0]) << 24 | uint32_t(in[1]) << 16 | uint32_t(in[2]) << 8 | in[3];
    else
        value = uint32_t(in[3]) << 24 | uint32_t(in[2]) << 16 | uint32_t(in[1]) << 8 | in[0];
    return true;
}

bool DBLoader::readKey(uint32_t& hash)
{
    uint8_t length;
    if (!readByte(length))
        return false;
    m_keyName[length] = 0;
    if (length == 0)
        return readUInt32(hash);
    return readBytes(m_keyName, length);
}

DBNode* DBLoader::loadBinary()
{
    DBNode* root = nullptr;
    const Result result = readNode(nullptr, 0, root);
    if (result == Result::Failed) {
        delete root;
        return nullptr;
    }
    if (result == Result::Ended)
        Logger::log(1, 1, 3, __FILE__, "kz::DBLoader::loadBinary", __LINE__,
                    "Binary DB data ends early; keeping the %s read before\n",
                    root != nullptr ? "nodes and values" : "nothing");
    return root;
}

DBLoader::Result DBLoader::readNode(DBNode* parent, int depth, DBNode*& root)
{
    // The node is made from the name itself: a key made first would be copied into it.
    uint32_t hash;
    if (!readKey(hash))
        return Result::Ended;
    DBNode* node = m_keyName[0] != 0 ? new DBNode(m_keyName) : new DBNode(hash);
    if (parent != nullptr)
        parent->addChild(node);
    else
        root = node;

    const Result values = readValues(node);
    if (values != Result::Done)
        return values;

    for (;;) {
        uint8_t marker;
        if (!readByte(marker))
            return Result::Ended;
        if (marker == kEnd)
            return Result::Done;
        if (depth >= kMaxDepth) {
            Logger::log(1, 1, 4, __FILE__, "kz::DBLoader::readNode", __LINE__,
                        "Binary DB data nests nodes deeper than %d levels; load failed\n",
                        kMaxDepth);
            return Result::Failed;
        }
        uint8_t lead; // not checked
        if (!readByte(lead))
            return Result::Ended;
        const Result child = readNode(node, depth + 1, root);
        if (child != Result::Done)
            return child;
    }
}

DBLoader::Result DBLoader::readValues(DBNode* node)
{
    for (;;) {
        uint8_t marker;
        if (!readByte(marker))
            return Result::Ended;
        if (marker == kEnd)
            return Result::Done;
        uint32_t hash;
        uint8_t type;
        uint16_t size;
        if (!readKey(hash) || !readByte(type) || !readUInt16(size))
            return Result::Ended;
        if (size == 0)
            continue;
        // Built here and moved into the node: nothing is copied on the way.
        DBValue value;
        if (isFixedSizeType(type)) {
            if (size != 4) {
                Logger::log(1, 1, 4, __FILE__, "kz::DBLoader::readValues", __LINE__,
                            "Binary DB value of type %d holds %d bytes instead of 4; load "
                            "failed\n",
                            type, size);
                return Result::Failed;
            }
            uint32_t bits;
            if (!readUInt32(bits))
                return Result::Ended;
            if (type == DB_TYPE_DWORD) {
                value.setValue(static_cast<unsigned>(bits));
            } else if (type == DB_TYPE_INTEGER) {
                value.setValue(static_cast<int>(bits));
            } else {
                float number;
                std::memcpy(&number, &bits, 4);
                value.setValue(number);
            }
        } else {
            // Read in place from the read-ahead block when it can hold the whole value.
            const unsigned char* bytes;
            if (size <= kReadBlockSize && fillBlock(size)) {
                bytes = m_block + m_blockPosition;
                m_blockPosition += size;
            } else {
                m_valueBytes.resize(static_cast<size_t>(size));
                if (!readBytes(m_valueBytes.data(), size))
                    return Result::Ended;
                bytes = m_valueBytes.data();
            }
            // Numbers written as text (up to the NUL) come back as integers. Raw bytes that hold
            // more than a text (a zero byte inside) are kept as they are, or they would be lost.
            const void* zero = std::memchr(bytes, 0, size);
            const bool rawWithZero = type == DB_TYPE_BINARY && zero != nullptr;
            const int textLength =
                zero != nullptr ? static_cast<int>(static_cast<const unsigned char*>(zero) - bytes)
                                : size;
            if (!rawWithZero && isNumericText(bytes, textLength)) {
                value.setValue(parseIntText(bytes, textLength));
            } else if (!value.setData(bytes, size, type)) {
                // Only counted text can be refused (a length that does not fit); then nothing is
                // stored.
                continue;
            }
        }
        if (m_keyName[0] != 0)
            node->addValue(m_keyName, true, std::move(value));
        else
            node->addValue(HashKey(hash), std::move(value));
    }
}

// ---------------------------------------------------------------------------------------------
// Writing

bool DBLoader::saveBinary(const DBNode* node, OutputStream* out, bool keepNames)
{
    if (node == nullptr || out == nullptr)
        return false;
    Writer writer(out);
    LongNames longNames;
    // Pre-order walk without recursion: a tree built in code may be of any depth.
    const DBNode* current = node;
    writeBinaryHead(writer, *current, keepNames, longNames);
    for (;;) {
        if (const DBNode* child = current->getFirstChild()) {
            writer.byte(kMarker);
            current = child;
            writeBinaryHead(writer, *current, keepNames, longNames);
            continue;
        }
        writer.byte(kEnd);
        while (current != node && current->getNextSibling() == nullptr) {
            current = current->getParent();
            writer.byte(kEnd);
        }
        if (current == node)
            break;
        current = current->getNextSibling();
        writer.byte(kMarker);
        writeBinaryHead(writer, *current, keepNames, longNames);
    }
    if (longNames.m_count > 0)
        Logger::log(1, 1, 3, __FILE__, "kz::DBLoader::saveBinary", __LINE__,
                    "%d DB key names longer than %d bytes written as hashes (first: %.64s...)\n",
                    longNames.m_count, kMaxBinaryNameLength, longNames.m_first->getData());
    return writer.ok();
}

bool DBLoader::writeXML(const DBNode* node, OutputStream* out, int depth)
{
    if (node == nullptr || out == nullptr)
        return false;
    depth = std::max(depth, 0);
    Writer writer(out);
    const DBNode* current = node;
    openXMLElement(writer, *current, depth);
    for (;;) {
        if (const DBNode* child = current->getFirstChild()) {
            writer.bytes("\r\n", 2);
            current = child;
            openXMLElement(writer, *current, ++depth);
            continue;
        }
        while (current != node && current->getNextSibling() == nullptr) {
            current = current->getParent();
            closeXMLElement(writer, *current, --depth);
        }
        if (current == node)
            break;
        current = current->getNextSibling();
        writer.bytes("\r\n", 2);
        openXMLElement(writer, *current, depth);
    }
    return writer.ok();
}

bool DBLoader::saveXML(const DBNode* node, file::File* file, int depth)
{
    if (node == nullptr || file == nullptr)
        return false;
    MemoryStream text;
    bool ok = writeXML(node, &text, depth);
    const unsigned char* data = text.getData();
    const int size = text.getSize();
    for (int offset = 0; offset < size && ok; offset += kFileBlockSize) {
        const uint32_t block = static_cast<uint32_t>(std::min(kFileBlockSize, size - offset));
        ok = file->write(data + offset, block) == block;
    }
    if (!ok)
        Logger::log(1, 1, 4, __FILE__, "kz::DBLoader::saveXML", __LINE__,
                    "DB text could not be written completely\n");
    return ok;
}

} // namespace kz
