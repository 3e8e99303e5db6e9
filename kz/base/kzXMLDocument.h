#pragma once

#include "kz/base/kzString.h"

#include <atomic>
#include <cstddef>

namespace kz {

class InputStream;
class OutputStream;
class XMLAttribute;
class XMLListNodes;
class XMLNode;
template <typename T>
class XMLPool;
class XMLTextArena;

// An XML document: the declaration's version and encoding and one root element. Nodes,
// attributes and strings of a parsed document come from pools owned by the document and are freed
// together when it is cleared; a node taken from a document must not be used after that.
class XMLDocument {
public:
    // The string pool caps its blocks at this many strings.
    static constexpr size_t kMaxStringBlock = 262144;
    // The pools cap their blocks at about this many bytes, so that a block comes from the heap
    // the allocator reuses rather than from pages mapped, touched and unmapped for every document.
    static constexpr size_t kMaxPoolBlockBytes = 64 * 1024;

    XMLDocument();
    ~XMLDocument();

    XMLDocument(const XMLDocument&) = delete;
    XMLDocument& operator=(const XMLDocument&) = delete;

    // Releases the root (a pool root is emptied, an owned one deleted), then frees the pools.
    void clear();

    XMLNode* getRoot() { return m_root; }
    const XMLNode* getRoot() const { return m_root; }
    // Replaces the root with a node from this document's pool; the previous root is released.
    void setRoot(XMLNode* node);
    // Replaces the root with a heap node the document will delete.
    void adoptRoot(XMLNode* node);
    // Moves the other document's root under this document's root, which must exist. The other
    // document still owns the pool objects of that tree, so it must outlive this one. Returns
    // false when either root is missing.
    bool appendDocument(XMLDocument& other);

    const String& getVersion() const { return m_version; }
    void setVersion(const char* version) { m_version.assign(version != nullptr ? version : ""); }
    const String& getEncoding() const { return m_encoding; }
    void setEncoding(const char* encoding) { m_encoding.assign(encoding != nullptr ? encoding : ""); }

    XMLNode* createNode();
    XMLAttribute* createAttribute();
    // Safe to call from several threads at once.
    String* createString(const char* text);
    // The same for a text whose length is known (without its terminator).
    String* createString(const char* text, size_t length);
    // A pool attribute over two new pool strings that it does not own.
    XMLAttribute* createAttribute(const char* name, const char* value);

    // Clears the document and parses the stream into it; 0, or 4 for an invalid stream. Malformed
    // text is not an error code: the document then has no root or the tree that could be built.
    int load(InputStream* in);
    // Writes the document; 1 without writing when there is no root, 4 for an invalid stream.
    int save(OutputStream* out, bool declaration, bool indent) const;
    int saveWithStylesheet(OutputStream* out, const char* stylesheetPath) const;

private:
    friend class XMLDocumentBuilder;

    void releaseRoot();
    void destroyPools();
    XMLPool<XMLNode>& nodePool();
    XMLPool<XMLAttribute>& attributePool();
    XMLPool<String>& stringPool();
    XMLTextArena& textArena();
    // A node from the pool, set up to take its list entries from the document.
    XMLNode* prepareNode(XMLNode* node);
    // Whether a text of this length goes to the text arena.
    static bool keepsInArena(size_t length)
    {
        return length > 0 && length <= static_cast<size_t>(StringBase::kMaxLength);
    }
    // Gives a pool string its text: in buffer (room for length + 1 bytes) when there is one.
    static String* fillString(String* string, const char* text, size_t length, char* buffer);

    XMLPool<XMLNode>* m_nodePool = nullptr;
    XMLPool<XMLAttribute>* m_attributePool = nullptr;
    // The child and attribute list entries of the pool nodes.
    XMLListNodes* m_listNodes = nullptr;
    std::atomic<XMLPool<String>*> m_stringPool{nullptr};
    // The texts of the pool strings.
    std::atomic<XMLTextArena*> m_textArena{nullptr};
    String m_version;
    String m_encoding;
    XMLNode* m_root = nullptr;
    bool m_rootOwned = true;
    // Names this document's pools in their nodes, unique in the process.
    uint32_t m_serial;
};

// A new empty document; the caller deletes it.
XMLDocument* createDocument();

} // namespace kz
