#pragma once

// A plain-text account of what the XML reader makes of some bytes: the tokens in content and in
// tag mode, read whole and a few bytes per read, and the tree the reader builds. Bytes outside
// printable ASCII are written as \xNN, so the account is one text per input.

#include "XMLTestHelpers.h"
#include "kz/base/kzXMLAttribute.h"
#include "kz/base/kzXMLDocument.h"
#include "kz/base/kzXMLNode.h"
#include "kz/base/kzXMLTokenizer.h"

#include <cstdio>
#include <string>

namespace xmltest {

inline std::string printable(const char* text)
{
    if (text == nullptr)
        return "<null>";
    std::string out;
    for (; *text != 0; ++text) {
        const unsigned char c = static_cast<unsigned char>(*text);
        if (c < 32 || c > 126 || c == '|' || c == '\\') {
            char code[8];
            std::snprintf(code, sizeof(code), "\\x%02x", c);
            out += code;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Every token as "type|text|line", up to the end or the failure.
inline std::string dumpTokens(kz::InputStream& source, bool contentMode)
{
    kz::XMLTokenizer tokenizer;
    tokenizer.reset(&source);
    tokenizer.setContentMode(contentMode);
    std::string out;
    for (;;) {
        const int type = tokenizer.getType(0);
        out += std::to_string(type) + "|" + printable(tokenizer.getText(0)) + "|" +
               std::to_string(tokenizer.getLine(0)) + "\n";
        if (type == kz::XMLTokenizer::TokenEnd || type == kz::XMLTokenizer::TokenInvalid)
            return out;
        tokenizer.advance();
    }
}

inline void dumpNode(const kz::XMLNode& node, int depth, std::string& out)
{
    const std::string indent(static_cast<size_t>(depth), ' ');
    out += indent + "<" + printable(node.getName().getData()) + "> " + printable(node.getText().getData()) + "\n";
    for (const auto& entry : node.getAttributeList())
        out += indent + " @" + printable(entry.m_object->getName()->getData()) + "=" +
               printable(entry.m_object->getValue()->getData()) + "\n";
    for (const auto& entry : node.getChildList())
        dumpNode(*entry.m_object, depth + 1, out);
}

inline std::string dumpDocument(const kz::XMLDocument& document)
{
    std::string out;
    if (document.getRoot() == nullptr)
        return "no root\n";
    dumpNode(*document.getRoot(), 0, out);
    return out;
}

// Tokens and tree; the reader's messages, which it prints, are not part of it.
inline std::string dumpAll(const std::string& bytes)
{
    std::string out;
    for (int chunk : {1 << 30, 3}) {
        for (bool contentMode : {true, false}) {
            TrickleStream source(bytes, chunk);
            out += "tokens " + std::to_string(contentMode) + " " + std::to_string(chunk) + "\n";
            out += dumpTokens(source, contentMode);
        }
        TrickleStream source(bytes, chunk);
        kz::XMLDocument document;
        out += "document " + std::to_string(document.load(&source)) + "\n";
        out += dumpDocument(document);
    }
    return out;
}

} // namespace xmltest
