#pragma once

#include "kz/base/kzXMLTokenizer.h"

#include <cstdint>

namespace kz {

class InputStream;
class XMLDocument;
class XMLDocumentBuilder;
class XMLNode;

// Builds a document from the tokens of an input stream. Problems are reported with line numbers
// on the standard output; bad text never gives an error code, only a document without a root or
// with the tree that could be built. Every object it makes comes from the document's pools.
class XMLReader {
public:
    // Elements nested deeper than this fail the read; each level costs one recursion.
    static constexpr int kMaxDepth = 256;

    XMLReader() = default;

    // 4 for a missing or invalid stream; otherwise 0, with the element read (if any) as the
    // document's root.
    int read(XMLDocument* document, InputStream* in);

private:
    // One element and its subtree at nesting level depth (the root is 1); null when it fails.
    // nameHash receives the hash of the element's name.
    XMLNode* readElement(XMLDocumentBuilder& document, int depth, uint32_t& nameHash);
    // Passes over a processing instruction from its "<?" up to and including its "?>"; false
    // when the data ends first.
    bool skipInstruction();
    // Reads the end tag of node after its "</"; false when the tag is broken.
    bool readEndTag(const XMLNode* node);

    void reportError(int line, const char* message);
    void reportWarning(int line, const char* message);

    InputStream* m_input = nullptr;
    XMLTokenizer m_tokenizer;
};

} // namespace kz
