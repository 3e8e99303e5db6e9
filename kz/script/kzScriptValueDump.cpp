/*
 * Turns a script value into a node tree, and a node tree into script source. TreeBuilder walks the
 * value depth first on the machine's stack, under that machine's lock, and charges nodes and
 * strings to the run's budget. The type name becomes the node's key, while the entry's own key and
 * scalar become its values; TextWriter reads these back to choose a literal. Both halves leave out
 * what they cannot represent by returning false to the parent, which then discards the child. Zero
 * bytes are escaped in the text, because the final copies into the engine string stop at the first
 * one.
 */
#include "kz/script/kzScriptValueDump.h"

#include "kz/base/kzDBNode.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzString.h"
#include "kz/script/kzScriptMachineCore.h"
#include "kz/script/kzScriptMemoryCharge.h"
#include "kz/script/kzSquirrelObject.h"
#include "platform/sqvm/sqLexer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kz {

// Named, so that the unity build keeps these apart from the other files' helpers.
namespace valuedump {
namespace {

const char* dumpTypeName(sqvm::Type type)
{
    switch (type) {
    case sqvm::Type::Null: return "NULL";
    case sqvm::Type::Integer: return "INTEGER";
    case sqvm::Type::Float: return "FLOAT";
    case sqvm::Type::Bool: return "BOOL";
    case sqvm::Type::UserPointer: return "USERPOINTER";
    case sqvm::Type::String: return "STRING";
    case sqvm::Type::Table: return "TABLE";
    case sqvm::Type::Array: return "ARRAY";
    case sqvm::Type::Closure: return "CLOSURE";
    case sqvm::Type::NativeClosure: return "NATIVECLOSURE";
    case sqvm::Type::Class: return "CLASS";
    case sqvm::Type::Instance: return "INSTANCE";
    case sqvm::Type::Blob: return "USERDATA";
    }
    return "NULL";
}

bool isNative(sqvm::Type type)
{
    return type == sqvm::Type::UserPointer || type == sqvm::Type::NativeClosure || type == sqvm::Type::Blob ||
           type == sqvm::Type::Instance;
}

bool isContainer(sqvm::Type type)
{
    return type == sqvm::Type::Table || type == sqvm::Type::Array || type == sqvm::Type::Class;
}

// Script strings may hold NULs: the value keeps every byte, and its size counts one NUL more.
bool setBytes(DBValue& value, std::string_view bytes)
{
    if (bytes.size() + 1 > static_cast<size_t>(DBValue::kMaxSize))
        return false;
    // A view need not end in a NUL, so a terminated copy supplies the extra byte that the size
    // counts: "abc" is stored with size 4.
    std::string terminated(bytes);
    return value.setData(terminated.c_str(), static_cast<int>(terminated.size() + 1), DB_TYPE_STRING);
}

std::string_view bytesOf(const DBValue& value)
{
    const char* data = static_cast<const char*>(value.getData());
    int size = value.getSize();
    if (!data || value.getType() != DB_TYPE_STRING)
        return std::string_view();
    // Just one NUL comes off, the one setBytes added: the two bytes 'a' and NUL are stored with
    // size 3 and come back as 2.
    if (size > 0 && data[size - 1] == '\0')
        --size;
    return std::string_view(data, static_cast<size_t>(size));
}

// Makes no copy, so the view is good only while the string object lives. The caller checks the
// type, as the cast does not.
std::string_view textOf(const sqvm::Handle& string)
{
    return static_cast<const sqvm::String*>(string.m_object)->view();
}

class TreeBuilder {
public:
    // vm: the machine of the value; null for a value that holds no object.
    TreeBuilder(sqvm::Vm* vm, bool dropNativeValues) : m_vm(vm), m_drop(dropNativeValues) {}

    // False when node is to be left out of its parent (inEntry: it is to be an entry of a container).
    bool fill(DBNode& node, const sqvm::Handle& value, int depth, bool inEntry)
    {
        // The count comes before the other tests, so entries refused further down use it up as
        // well. Value number 65536 passes and 65537 does not.
        if (++m_nodes > script::kMaxDumpNodes) {
            warnOnce(m_warnedSize, "Script value dump: more than %d values, the rest left out\n", script::kMaxDumpNodes);
            return false;
        }
        // Inside a run every value counts as steps of it (a tree node made and written costs about
        // as much as eight instructions); a spent budget ends the dump.
        if (m_stopped || (m_vm && !m_vm->spend(8))) {
            m_stopped = true;
            return false;
        }
        // A native value that is not an entry stays, as a node with its type name but no "value".
        if (isNative(value.m_type) && m_drop && inEntry)
            return false;
        node.setKey(HashKey(dumpTypeName(value.m_type), true));
        // Relies on the order of the enumeration: from String on, a handle refers to an object.
        if (value.m_type >= sqvm::Type::String)
            node.setValue("ID", DBValue())->setUInt(serial(value.m_object));
        switch (value.m_type) {
        case sqvm::Type::Integer: node.setValue("value", DBValue())->setInt(value.m_int); break;
        case sqvm::Type::Float: node.setValue("value", DBValue())->setFloat(value.m_float); break;
        case sqvm::Type::Bool: node.setValue("value", DBValue())->setInt(value.m_bool ? 1 : 0); break;
        case sqvm::Type::String: {
            const std::string_view text = textOf(value);
            if (!takeBytes(text.size()))
                return false;
            DBValue bytes;
            // When the bytes do not fit one value, the node stays without "value" and TextWriter
            // later writes nothing for it.
            if (setBytes(bytes, text))
                node.setValue("value", std::move(bytes));
            else
                KZ_LOG_WARNING("Script value dump: a string of %zu bytes left out\n", text.size());
            break;
        }
        default: break;
        }
        if (!isContainer(value.m_type))
            return true;
        // Only containers still open count as a loop. A table that holds itself loses the inner
        // entry, while a table reached through two sibling entries is dumped twice, under the same
        // ID.
        for (const sqvm::Object* open : m_path) {
            if (open == value.m_object)
                return false;
        }
        // The root has depth 0, so containers at depths 0 to 63 are filled and one at 64 is
        // dropped; a scalar at 64 has already returned above.
        if (depth >= script::kMaxDumpDepth) {
            warnOnce(m_warnedDepth, "Script value dump: containers deeper than %d left out\n", script::kMaxDumpDepth);
            return false;
        }
        m_path.push_back(value.m_object);
        fillEntries(node, value, depth);
        m_path.pop_back();
        // A budget spent inside does not undo this container: it keeps the entries added so far.
        return true;
    }

private:
    void fillEntries(DBNode& node, const sqvm::Handle& container, int depth)
    {
        // Restoring this top takes off the container and the iterator, however the loop ends.
        const int32_t top = m_vm->getTop();
        m_vm->pushObject(container);
        m_vm->pushNull();
        // The container sits at -2 below the iterator, and next pushes key and entry above both;
        // popping two brings the iterator back to the top.
        while (!m_stopped && m_vm->next(-2)) {
            sqvm::Handle key;
            sqvm::Handle entry;
            m_vm->getStackObject(-2, key);
            m_vm->getStackObject(-1, entry);
            DBNode* child = new DBNode();
            // The key is tested first, so an unusable one costs no walk of its entry. The child
            // joins the tree only once filled, which lets a refused one be deleted on its own.
            if (nameEntry(*child, key) && fill(*child, entry, depth + 1, true))
                node.addChild(child);
            else
                delete child;
            m_vm->pop(2);
        }
        m_vm->setTop(top);
    }

    bool nameEntry(DBNode& child, const sqvm::Handle& key)
    {
        if (key.m_type == sqvm::Type::Integer) {
            child.setValue("index", DBValue())->setInt(key.m_int);
            return true;
        }
        if (key.m_type != sqvm::Type::String)
            return false;
        const std::string_view name = textOf(key);
        if (!takeBytes(name.size()))
            return false;
        DBValue bytes;
        // The binding kit's own slots of classes and instances.
        const bool kept = name != "__ca" && name != "__ot" && setBytes(bytes, name);
        if (kept)
            child.setValue("name", std::move(bytes));
        return kept;
    }

    uint32_t serial(const sqvm::Object* object)
    {
        // emplace leaves an existing entry alone, so the number from the size is used just for a
        // new object: the first gets 1, the next 2, and a repeat its old one.
        auto found = m_serials.emplace(object, static_cast<uint32_t>(m_serials.size() + 1));
        return found.first->second;
    }

    // The text of one string copied into the tree: within the dump's bound of bytes, counted as work
    // of the run. False (the string left out, or the dump stopped) otherwise.
    bool takeBytes(size_t size)
    {
        // m_bytes stays within the bound, so the subtraction cannot wrap. With 1048570 bytes used,
        // a string of 10 is refused, yet a later one of 6 still fits, as the dump goes on.
        if (size > script::kMaxDumpBytes - m_bytes) {
            warnOnce(m_warnedBytes, "Script value dump: more than %d bytes of text, the rest left out\n", int(script::kMaxDumpBytes));
            return false;
        }
        if (m_vm && !m_vm->work(size)) {
            m_stopped = true;
            return false;
        }
        m_bytes += size;
        return true;
    }

    void warnOnce(bool& warned, const char* format, int bound)
    {
        if (!warned)
            KZ_LOG_WARNING(format, bound);
        warned = true;
    }

    sqvm::Vm* m_vm;
    bool m_drop;
    int m_nodes = 0;
    bool m_warnedSize = false;
    bool m_warnedDepth = false;
    bool m_warnedBytes = false;
    bool m_stopped = false;
    size_t m_bytes = 0;
    std::vector<const sqvm::Object*> m_path;
    std::unordered_map<const sqvm::Object*, uint32_t> m_serials;
};

enum class NodeKind { Null, Number, String, Table, Array, Nothing };

// A class or closure becomes Nothing, so it can appear in a tree but has no text. BOOL counts as a
// number because fill stores 1 or 0; true is therefore written as 1.
NodeKind kindOf(const DBNode& node)
{
    const uint32_t hash = node.getKey().getHash();
    if (hash == HashKey("NULL").getHash())
        return NodeKind::Null;
    if (hash == HashKey("INTEGER").getHash() || hash == HashKey("FLOAT").getHash() || hash == HashKey("BOOL").getHash())
        return NodeKind::Number;
    if (hash == HashKey("STRING").getHash())
        return NodeKind::String;
    if (hash == HashKey("TABLE").getHash())
        return NodeKind::Table;
    if (hash == HashKey("ARRAY").getHash())
        return NodeKind::Array;
    return NodeKind::Nothing;
}

bool isIdentifier(std::string_view name)
{
    if (name.empty())
        return false;
    for (char c : name) {
        const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!word)
            return false;
    }
    // Keywords are words too; the lexer knows them.
    sqvm::Lexer lexer(name);
    const sqvm::Token token = lexer.next();
    // A name such as 12 passes the character loop, so the first token must also be an identifier
    // equal to the whole name, with nothing after it.
    return token.m_kind == sqvm::Tok::Ident && token.m_text == name && lexer.next().m_kind == sqvm::Tok::End;
}

void appendQuoted(std::string& out, std::string_view text)
{
    out.push_back('"');
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative, fall under 0x20 and be
        // escaped; as unsigned they pass unchanged.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (byte < 0x20 || byte == 0x7f || c == '#' || c == '/') {
            // The preprocessor that reads the text back takes '#' and "//" for its own even inside
            // strings. Two digits always: the reader takes at most two, so a following hex letter
            // stays text.
            char escaped[5];
            // Four characters and the NUL fill the buffer: '/' becomes \x2f, and a zero byte
            // becomes \x00.
            std::snprintf(escaped, sizeof(escaped), "\\x%02x", byte);
            out.append(escaped);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
}

// "%f" when that reads back to the same float (the usual texts), else the shortest exact form.
void appendFloat(std::string& out, float value)
{
    char text[64];
    auto fixed = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, 6);
    float back = 0;
    if (fixed.ec == std::errc()) {
        auto read = std::from_chars(text, fixed.ptr, back);
        // Compared bit by bit. 0.5 keeps the text 0.500000, while 1e-7 would become 0.000000 and
        // so falls through to the general form.
        if (read.ec == std::errc() && std::memcmp(&back, &value, sizeof(float)) == 0) {
            out.append(text, fixed.ptr);
            return;
        }
    }
    // Nine significant digits are enough to tell any two floats apart.
    auto general = std::to_chars(text, text + sizeof(text), value, std::chars_format::general, 9);
    const std::string_view written(text, static_cast<size_t>(general.ptr - text));
    out.append(written);
    // Without a point or an exponent the text would read back as an integer.
    if (written.find_first_of(".e") == std::string_view::npos)
        out.append(".0");
}

void appendInteger(std::string& out, int32_t value)
{
    // The literal 2147483648 does not exist; its negation would.
    if (value == INT32_MIN)
        out.append("(-2147483647-1)");
    else
        out.append(std::to_string(value));
}

class TextWriter {
public:
    // False when the node writes nothing.
    bool write(std::string& out, const DBNode& node, bool assign, int depth)
    {
        NodeKind kind = kindOf(node);
        const DBValue* value = node.findValue("value");
        if (kind == NodeKind::String && !value)
            kind = NodeKind::Nothing;
        // appendFloat would write inf or nan here, which are not number literals.
        if (kind == NodeKind::Number && value && value->getType() == DB_TYPE_FLOAT && !std::isfinite(value->getFloat())) {
            if (!m_warnedNonFinite)
                KZ_LOG_WARNING("Script value dump: a float that is not finite written as null\n");
            m_warnedNonFinite = true;
            kind = NodeKind::Null;
        }
        // Decided before writeName, so a false result leaves out untouched. A container at depth
        // 64 is still written, one at 65 is not.
        if (kind == NodeKind::Nothing || ((kind == NodeKind::Table || kind == NodeKind::Array) && depth > script::kMaxDumpDepth))
            return false;
        writeName(out, node, assign);
        switch (kind) {
        case NodeKind::Null: out.append("null"); break;
        case NodeKind::Number:
            // A number node with no value is written as 0; the integer branch also serves
            // booleans.
            if (value && value->getType() == DB_TYPE_FLOAT)
                appendFloat(out, value->getFloat());
            else
                appendInteger(out, value ? value->getInt() : 0);
            break;
        case NodeKind::String: appendQuoted(out, bytesOf(*value)); break;
        case NodeKind::Table: writeChildren(out, node, '{', '}', true, depth); break;
        case NodeKind::Array: writeChildren(out, node, '[', ']', false, depth); break;
        case NodeKind::Nothing: break;
        }
        return true;
    }

private:
    void writeName(std::string& out, const DBNode& node, bool assign)
    {
        // Entries of a table take "=", separate statements "<-". A name with a space, such as a b,
        // gives ["a b"]= or this["a b"]<-.
        const char* op = assign ? "=" : "<-";
        if (const DBValue* name = node.findValue("name")) {
            const std::string_view text = bytesOf(*name);
            if (isIdentifier(text)) {
                out.append(text);
            } else {
                out.append(assign ? "[" : "this[");
                appendQuoted(out, text);
                out.push_back(']');
            }
            out.append(op);
            return;
        }
        // An integer key of a table: arrays' elements are written by position instead.
        const DBNode* parent = node.getParent();
        const DBValue* index = node.findValue("index");
        // The parent's kind decides: with assign, index 5 gives [5]= under a table, and nothing
        // under an array.
        if (index && parent && kindOf(*parent) == NodeKind::Table) {
            out.append(assign ? "[" : "this[");
            appendInteger(out, index->getInt());
            out.push_back(']');
            out.append(op);
        }
    }

    void writeChildren(std::string& out, const DBNode& node, char open, char close, bool assign, int depth)
    {
        out.push_back(open);
        bool first = true;
        for (const DBNode* child = node.getFirstChild(); child; child = child->getNextSibling()) {
            // The comma goes out before the child is known to write anything, so the mark is there
            // to roll it back. An array of 1, a closure and 2 becomes [1,2], which moves later
            // elements up.
            const size_t mark = out.size();
            if (!first)
                out.push_back(',');
            if (write(out, *child, assign, depth + 1))
                first = false;
            else
                out.resize(mark);
        }
        out.push_back(close);
    }

    bool m_warnedNonFinite = false;
};

// Up to its first zero, as the engine string takes it.
bool appendFitting(std::string& out, const std::string& text)
{
    const size_t length = std::strlen(text.c_str());
    // Added whole or not at all, so that no statement is cut in the middle.
    if (out.size() + length > static_cast<size_t>(String::kMaxLength))
        return false;
    out.append(text, 0, length);
    return true;
}

} // namespace
} // namespace valuedump

using valuedump::TextWriter;
using valuedump::TreeBuilder;
using valuedump::appendFitting;

void scriptValueToDBNode(DBNode& node, const SquirrelObject& value, bool dropNativeValues)
{
    const sqvm::Handle& handle = value.getHandle();
    node.deleteValues();
    node.deleteChildren();
    // Scalars carry no object and hence no machine, so they need neither lock nor budget.
    sqvm::Vm* vm = handle.m_type >= sqvm::Type::String ? handle.m_object->m_vm : nullptr;
    // Stays empty without a machine. The mutex is recursive, so a thread that already holds it can
    // enter again.
    std::unique_lock<std::recursive_mutex> held;
    if (vm)
        held = std::unique_lock<std::recursive_mutex>(static_cast<script::MachineCore*>(vm->hostData())->m_lock);
    TreeBuilder builder(vm, dropNativeValues);
    // A refused node that has a parent is deleted here, so the caller must not touch it
    // afterwards.
    if (!builder.fill(node, handle, 0, node.getParent() != nullptr) && node.getParent())
        delete &node;
}

bool writeScriptValue(String& out, const DBNode& node, bool assign)
{
    std::string text;
    TextWriter writer;
    // The result is ignored: for a node with no text form nothing is appended and the call still
    // returns true.
    writer.write(text, node, assign, 0);
    if (out.getLength() + std::strlen(text.c_str()) > static_cast<size_t>(String::kMaxLength))
        return false;
    out.append(text.c_str());
    return true;
}

namespace script {

String writeStatements(const DBNode& root)
{
    // Joined once at the end rather than grown statement by statement; each statement written
    // counts as work of the run that asked for it, and a spent budget ends the writing.
    std::string text;
    TextWriter writer;
    std::string statement;
    size_t leftOut = 0;
    for (const DBNode* child = root.getFirstChild(); child; child = child->getNextSibling()) {
        statement.clear();
        // A child that writes nothing still leaves its bare ";\r\n".
        writer.write(statement, *child, false, 0);
        statement.append(";\r\n");
        // Tested before joining, so the statement that overruns the budget is itself left out,
        // while those already joined are returned.
        if (!script::countWork(statement.size()))
            break;
        // The loop goes on after a statement that does not fit, since a shorter one may still find
        // room.
        if (!appendFitting(text, statement))
            ++leftOut;
    }
    // One line for all that is left out, however many statements.
    if (leftOut > 0)
        KZ_LOG_WARNING("Script value dump: %zu statements do not fit, left out\n", leftOut);
    return String(text.c_str());
}

} // namespace script

} // namespace kz
