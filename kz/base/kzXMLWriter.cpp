// The writing half of XMLParser.
#include "kz/base/kzXMLParser.h"

#include "kz/base/kzStream.h"
#include "kz/base/kzXMLAttribute.h"
#include "kz/base/kzXMLDocument.h"
#include "kz/base/kzXMLEntity.h"
#include "kz/base/kzXMLNode.h"

#include <cstring>

namespace kz {

namespace {

void writeText(OutputStream* out, const char* text)
{
    out->write(text, static_cast<int>(std::strlen(text)));
}

// A null text writes nothing, so an attribute whose name or value is null still gets its equals
// sign and quotes from writeNode.
void writeEscaped(OutputStream* out, const StringBase* text, xml::EscapeContext context)
{
    if (text != nullptr)
        xml::writeEscaped(*out, text->getData(), text->getLength(), context);
}

} // namespace

// Writes m_depth tabs in blocks of at most kTabs. A depth of kTabs + 4 goes out as one full block
// and then 4 tabs; a depth of 0 writes nothing.
void XMLParser::writeTabs(OutputStream* out)
{
    static const char tabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
    // The size of the array includes the literal's terminator, which must not reach the output.
    constexpr int kTabs = static_cast<int>(sizeof(tabs) - 1);
    for (int left = m_depth; left > 0; left -= kTabs)
        out->write(tabs, left < kTabs ? left : kTabs);
}

// Writes one element and, by recursion, everything below it. The nesting level travels in m_depth
// rather than in a parameter, so the outermost caller has to set it to 0 first. A null node writes
// nothing, which covers a document without a root.
void XMLParser::writeNode(const XMLNode* node, OutputStream* out, bool indent)
{
    if (node == nullptr || out == nullptr)
        return;
    if (indent)
        writeTabs(out);
    writeText(out, "<");
    writeEscaped(out, &node->getName(), xml::EscapeContext::Name);
    for (const XMLNode::Entry<XMLAttribute>& entry : node->getAttributeList()) {
        writeText(out, " ");
        writeEscaped(out, entry.m_object->getName(), xml::EscapeContext::Name);
        writeText(out, "=\"");
        writeEscaped(out, entry.m_object->getValue(), xml::EscapeContext::Value);
        writeText(out, "\"");
    }
    const String& text = node->getText();
    if (node->getChildCount() > 0) {
        writeText(out, ">");
        if (indent)
            writeText(out, "\n");
        // The level rises before the text and the children and falls again before the end tag, so
        // that the end tag lines up with its start tag.
        ++m_depth;
        // Beside children, indented text gets a line of its own, and the added tabs and line feeds
        // become character data of the element. The text of an element without children stays
        // inline below, so indenting does not alter it.
        if (!text.isEmpty()) {
            if (indent)
                writeTabs(out);
            writeEscaped(out, &text, xml::EscapeContext::Text);
            if (indent)
                writeText(out, "\n");
        }
        for (const XMLNode::Entry<XMLNode>& entry : node->getChildList())
            writeNode(entry.m_object, out, indent);
        --m_depth;
        if (indent)
            writeTabs(out);
        writeText(out, "</");
        writeEscaped(out, &node->getName(), xml::EscapeContext::Name);
        writeText(out, ">");
    } else if (!text.isEmpty()) {
        writeText(out, ">");
        writeEscaped(out, &text, xml::EscapeContext::Text);
        writeText(out, "</");
        writeEscaped(out, &node->getName(), xml::EscapeContext::Name);
        writeText(out, ">");
    } else {
        writeText(out, "/>");
    }
    if (indent)
        writeText(out, "\n");
}

// Dereferences the document unchecked, so callers test it for null first. The line feed at its end
// is written with or without indenting.
void XMLParser::writeDeclaration(const XMLDocument* document, OutputStream* out)
{
    writeText(out, "<?xml version=\"");
    writeEscaped(out, &document->getVersion(), xml::EscapeContext::Value);
    writeText(out, "\" encoding=\"");
    writeEscaped(out, &document->getEncoding(), xml::EscapeContext::Value);
    writeText(out, "\"?>\n");
}

int XMLParser::writeDocument(const XMLDocument* document, OutputStream* out, bool declaration,
                             bool indent)
{
    if (document == nullptr || out == nullptr)
        return ErrorNone;
    // Text mode while the document goes out; the closing NUL is written as a binary string.
    const unsigned flags = out->getFlags();
    out->setFlags(flags & ~BaseStream::FLAG_BINARY);
    if (declaration) {
        writeDeclaration(document, out);
        // The declaration has already ended its own line, so this leaves an empty line before the
        // root.
        if (indent)
            writeText(out, "\n");
    }
    m_depth = 0;
    writeNode(document->getRoot(), out, indent);
    out->setFlags(flags | BaseStream::FLAG_BINARY);
    out->writeString("");
    // Puts back the caller's own mode, taken from the flags as they were before the first change.
    out->setFlags(flags);
    return ErrorNone;
}

// Unlike writeDocument, this form always writes the declaration and always indents, leaves the
// stream's flags alone and adds no closing string. The stylesheet instruction follows the
// declaration because XML lets nothing stand before a declaration. A null path leaves the href
// empty.
int XMLParser::writeDocumentWithStylesheet(const XMLDocument* document, OutputStream* out,
                                           const char* stylesheetPath)
{
    if (document == nullptr || out == nullptr)
        return ErrorNone;
    writeDeclaration(document, out);
    writeText(out, "<?xml-stylesheet type=\"text/xsl\" href=\"");
    if (stylesheetPath != nullptr)
        xml::writeEscaped(*out, stylesheetPath, static_cast<int>(std::strlen(stylesheetPath)),
                          xml::EscapeContext::Value);
    writeText(out, "\"?>\n");
    m_depth = 0;
    writeNode(document->getRoot(), out, true);
    return ErrorNone;
}

} // namespace kz
