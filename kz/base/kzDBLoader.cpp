#include "kz/base/kzDBLoader.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzDBArena.h"
#include "kz/base/kzDBBinaryWriter.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzHashMap.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzStream.h"
#include "kz/base/kzString.h"
#include "kz/base/kzLogSink.h"

#include <algorithm>
#include <optional>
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

using dbform::isFixedSizeType;
using dbform::kEnd;
using dbform::kMarker;

inline bool isSpace(int c) { return c == '\t' || c == ' ' || c == '\r' || c == '\n'; }


// The length of the text in the bytes (up to a NUL, or all of them) when it is numeric by the
// engine's rule (spaces and '-' signs, then digits only; the empty text counts), else -1. Raw bytes
// count only without a NUL: with one they hold more than a text.
int numericTextLength(const unsigned char* bytes, int size, bool raw)
{
    int i = 0;
    while (i < size && (bytes[i] == ' ' || bytes[i] == '-'))
        ++i;
    while (i < size && isDigit(static_cast<char>(bytes[i])))
        ++i;
    if (i == size || (bytes[i] == 0 && !raw))
        return i;
    return -1;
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

// The binary writer (its stored numbers little-endian whatever the stream's flags) with the text
// helpers of the XML form.
class Writer : public ByteWriter {
public:
    explicit Writer(OutputStream* out) : ByteWriter(*out, ByteOrder::Little) {}

    void byte(uint8_t value) { u8(value); }
    void text(const char* text) { bytes(text, static_cast<int>(std::strlen(text))); }
    void text(const StringBase& text) { bytes(text.getData(), text.getLength()); }
    void tabs(int count)
    {
        for (int i = 0; i < count; ++i)
            u8('\t');
    }
};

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
    m_arena = DBArena::create();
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
            KZ_LOG_WARNING("The stream cannot move back; %d bytes after the binary DB data are "
                           "lost\n",
                           unread);
    } else {
        if (first >= 0)
            --m_blockPosition; // the text starts with it
        root = loadText();
    }
    m_stream = nullptr;
    // From here the tree's nodes alone keep the arena; without any it goes now.
    m_arena->release();
    m_arena = nullptr;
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
    DBNode* root = DBNode::createIn(m_arena, 0u);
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
    DBNode* node = DBNode::createIn(m_arena, kTextKey);
    node->loadedValue(kTextKey, nullptr)
        ->storeIn(*m_arena, m_text, static_cast<int>(std::strlen(m_text)), true, DB_TYPE_STRING);
    parent->appendChild(node);
}

DBLoader::Result DBLoader::tooDeep()
{
    KZ_LOG_ERROR("DB text nests nodes deeper than %d levels; load failed\n", kMaxDepth);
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
        DBNode* element = DBNode::createIn(m_arena, m_tag);
        addAttributes(element, attributeLength);
        parent->appendChild(element);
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
        const uint32_t hash = hashString(m_attributeName);
        DBValue* stored = element->loadedValue(hash, nullptr);
        if (!percent) {
            stored->storeIn(*m_arena, m_attributeValue,
                            static_cast<int>(std::strlen(m_attributeValue)), true, DB_TYPE_STRING);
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
            const int high = i + 1 < valueLength ? hexDigitValue(value[i + 1]) : -1;
            const int low = i + 2 < valueLength ? hexDigitValue(value[i + 2]) : -1;
            value[decoded++] = static_cast<char>(high >= 0 && low >= 0 ? high * 16 + low : 0);
            i += 3;
        }
        stored->storeIn(*m_arena, value, decoded, false, DB_TYPE_BINARY);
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

inline bool DBLoader::ensure(int count)
{
    return m_blockFill - m_blockPosition >= count || fillBlock(count);
}

inline uint8_t DBLoader::takeByte() { return m_block[m_blockPosition++]; }

// Bytes of a key whose first byte is lengthByte.
inline int keyBytes(int lengthByte) { return lengthByte != 0 ? 1 + lengthByte : 5; }

inline void DBLoader::parseKey(ByteReader& in, uint32_t& hash)
{
    const int length = in.u8();
    if (length == 0) {
        m_keyName[0] = 0;
        hash = in.u32();
        return;
    }
    in.bytes(m_keyName, length);
    m_keyName[length] = 0;
    // The name's hash is left to whoever needs it; a name cut short by a zero byte at its start
    // is the empty name, whose hash is 0.
    hash = 0;
}

DBNode* DBLoader::loadBinary()
{
    m_order = m_stream->isByteSwap() ? ByteOrder::Swapped : ByteOrder::Little;
    DBNode* root = nullptr;
    const Result result = readNode(nullptr, 0, root);
    if (result == Result::Failed) {
        delete root;
        return nullptr;
    }
    if (result == Result::Ended) {
        // The cut item's bytes are used up with the rest.
        m_blockPosition = m_blockFill;
        KZ_LOG_WARNING("Binary DB data ends early; keeping the %s read before\n",
                       root != nullptr ? "nodes and values" : "nothing");
    }
    return root;
}

DBLoader::Result DBLoader::readNode(DBNode* parent, int depth, DBNode*& root)
{
    // Nothing is read beyond what the tree needs: a stream that cannot move back keeps what follows.
    if (!ensure(1) || !ensure(keyBytes(m_block[m_blockPosition])))
        return Result::Ended;
    uint32_t hash;
    const int keyLength = keyBytes(m_block[m_blockPosition]);
    ByteReader key(m_block + m_blockPosition, keyLength, m_order);
    parseKey(key, hash);
    m_blockPosition += keyLength;
    DBNode* node = m_keyName[0] != 0 ? DBNode::createIn(m_arena, m_keyName)
                                     : DBNode::createIn(m_arena, hash);
    if (parent != nullptr)
        parent->appendChild(node);
    else
        root = node;

    const Result values = readValues(node);
    if (values != Result::Done)
        return values;

    for (;;) {
        if (!ensure(1))
            return Result::Ended;
        if (takeByte() == kEnd)
            return Result::Done;
        if (depth >= kMaxDepth) {
            KZ_LOG_ERROR("Binary DB data nests nodes deeper than %d levels; load failed\n",
                         kMaxDepth);
            return Result::Failed;
        }
        if (!ensure(1))
            return Result::Ended;
        takeByte(); // the child's leading byte, not checked
        const Result child = readNode(node, depth + 1, root);
        if (child != Result::Done)
            return child;
    }
}

DBLoader::Result DBLoader::readValues(DBNode* node)
{
    // The value a key fills, as DBNode::loadedValue finds it. Past a few values the node's list is
    // indexed by hash so that a node with many values loads in linear time.
    constexpr int kIndexFrom = 16;
    std::optional<HashMap<uint32_t, DBValue*>> index;
    auto valueFor = [&](uint32_t hash, const char* name) -> DBValue* {
        if (!index && node->m_values.getCount() < kIndexFrom)
            return node->loadedValue(hash, name);
        if (!index) {
            index.emplace();
            for (DBValueEntry* entry : node->m_values)
                if (index->find(entry->m_key.getHash()) == nullptr)
                    index->insert(entry->m_key.getHash(), &entry->m_value);
        }
        if (DBValue** found = index->find(hash))
            return *found;
        DBValue* value = node->appendLoadedValue(hash, name);
        index->insert(hash, value);
        return value;
    };
    for (;;) {
        // The head of the value (marker, key, type, size) is parsed whole in the block.
        if (!ensure(1))
            return Result::Ended;
        if (m_block[m_blockPosition] == kEnd) {
            ++m_blockPosition;
            return Result::Done;
        }
        if (!ensure(2))
            return Result::Ended;
        const int keyLength = keyBytes(m_block[m_blockPosition + 1]);
        const int headLength = 1 + keyLength + 3;
        if (!ensure(headLength))
            return Result::Ended;
        ByteReader head(m_block + m_blockPosition, headLength, m_order);
        head.u8(); // the value's marker
        uint32_t hash;
        parseKey(head, hash);
        const int type = head.u8();
        const int size = head.u16();
        m_blockPosition += headLength;
        if (size == 0)
            continue;
        const char* name = nullptr;
        if (m_keyName[0] != 0) {
            name = m_keyName;
            hash = hashString(name);
        }
        if (isFixedSizeType(type)) {
            if (size != 4) {
                KZ_LOG_ERROR("Binary DB value of type %d holds %d bytes instead of 4; load "
                             "failed\n",
                             type, size);
                return Result::Failed;
            }
            if (!ensure(4))
                return Result::Ended;
            const uint32_t bits = ByteReader(m_block + m_blockPosition, 4, m_order).u32();
            m_blockPosition += 4;
            DBValue* value = valueFor(hash, name);
            if (type == DB_TYPE_DWORD) {
                value->setValue(static_cast<unsigned>(bits));
            } else if (type == DB_TYPE_INTEGER) {
                value->setValue(static_cast<int>(bits));
            } else {
                float number;
                std::memcpy(&number, &bits, 4);
                value->setValue(number);
            }
            continue;
        }
        // Read in place from the read-ahead block when it can hold the whole value.
        const unsigned char* bytes;
        if (size <= kReadBlockSize && ensure(size)) {
            bytes = m_block + m_blockPosition;
            m_blockPosition += size;
        } else {
            m_valueBytes.resize(static_cast<size_t>(size));
            if (!readBytes(m_valueBytes.data(), size))
                return Result::Ended;
            bytes = m_valueBytes.data();
        }
        // Numbers written as text come back as integers.
        const int textLength = numericTextLength(bytes, size, type == DB_TYPE_BINARY);
        if (textLength >= 0) {
            valueFor(hash, name)->setValue(parseIntText(bytes, textLength));
        } else if (type != DB_TYPE_COUNTED_STRING) {
            valueFor(hash, name)
                ->storeIn(*m_arena, bytes, size, false, static_cast<uint16_t>(type));
        } else {
            // Counted text that does not fit its bytes is refused, and then nothing is stored.
            DBValue decoded;
            if (decoded.setData(bytes, size, type))
                *valueFor(hash, name) = std::move(decoded);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Writing

bool DBLoader::saveBinary(const DBNode* node, OutputStream* out, bool keepNames)
{
    if (node == nullptr || out == nullptr)
        return false;
    DBBinaryWriter writer(*out, keepNames);
    writer.node(*node);
    return writer.finish();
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

} // namespace kz
