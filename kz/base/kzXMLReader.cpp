/*
 * Turns tokens into a tree by recursive descent: read() points the tokenizer at the input,
 * readElement() takes one element and calls itself for each child, and readEndTag() finishes it.
 * The tokenizer's mode is shared state, set before the next token is scanned: tag mode cuts words
 * at white space, content mode keeps white space inside a text. A null element makes every caller
 * up to read() give up, so broken syntax leaves no root, while truncated content or a wrong end
 * tag name only warns.
 */
#include "kz/base/kzXMLReader.h"

#include "kz/base/kzStandardOutputStream.h"
#include "kz/base/kzStream.h"
#include "kz/base/kzString.h"
#include "kz/base/kzXMLAttribute.h"
#include "kz/base/kzXMLDocument.h"
#include "kz/base/kzXMLDocumentBuilder.h"
#include "kz/base/kzXMLNode.h"
#include "kz/base/kzXMLParser.h"

#include <cstring>

namespace kz {

using Token = XMLTokenizer::TokenType;

int XMLReader::read(XMLDocument* document, InputStream* in)
{
    if (document == nullptr || in == nullptr || !in->isValid())
        return XMLParser::ErrorInvalidStream;
    m_input = in;
    m_tokenizer.reset(in);
    XMLDocumentBuilder builder(*document);
    uint32_t nameHash = 0;
    if (XMLNode* root = readElement(builder, 1, nameHash))
        document->setRoot(root);
    m_input = nullptr;
    return XMLParser::ErrorNone;
}

// On success the tokens stand just after the element's end, in tag mode unless the input was cut
// short. A null return needs no cleanup, since nodes and attributes belong to the document's
// pools.
XMLNode* XMLReader::readElement(XMLDocumentBuilder& builder, int depth, uint32_t& nameHash)
{
    XMLTokenizer& tokens = m_tokenizer;

    // Up to the element's "<", passing over text and processing instructions (the declaration).
    for (;;) {
        int type = tokens.getType(0);
        while (type != Token::TokenOpen && type != Token::TokenPIOpen) {
            if (type == Token::TokenEnd || type == Token::TokenInvalid)
                return nullptr;
            tokens.advance();
            type = tokens.getType(0);
        }
        // Set while the opening mark is still the current token, so that the name after it ends at
        // white space.
        tokens.setContentMode(false);
        if (type == Token::TokenOpen)
            break;
        if (!skipInstruction())
            return nullptr;
    }

    // The root is level 1, so level 256 is still read and level 257 fails the whole document.
    if (depth > kMaxDepth) {
        String message;
        message.format("Elements nested deeper than %d levels", kMaxDepth);
        reportError(tokens.getLine(0), message.getData());
        return nullptr;
    }

    XMLNode* node = builder.createNode();
    tokens.advance();
    if (tokens.getType(0) != Token::TokenText)
        return nullptr;
    nameHash = builder.setName(node, tokens.getBytes(0), static_cast<size_t>(tokens.getLength(0)));
    tokens.advance();

    // For <a b="1"> the tokens after the name are b, =, 1 and the closing mark, which ends the
    // loop.
    while (tokens.getType(0) == Token::TokenText) {
        // Each text is copied before the next token is scanned: scanning reuses the buffer and the
        // text storage.
        uint32_t attributeHash = 0;
        XMLAttribute* attribute =
            builder.createAttribute(tokens.getBytes(0), static_cast<size_t>(tokens.getLength(0)), attributeHash);
        tokens.advance();
        if (tokens.getType(0) != Token::TokenEquals)
            return nullptr;
        tokens.advance();
        if (tokens.getType(0) != Token::TokenText)
            return nullptr;
        builder.setValue(attribute, tokens.getBytes(0), static_cast<size_t>(tokens.getLength(0)));
        tokens.advance();
        // Joined to the node only now, so an attribute without a value never gets attached.
        builder.addAttribute(node, attribute, attributeHash);
    }

    int type = tokens.getType(0);
    if (type == Token::TokenEmptyClose) {
        tokens.advance();
        return node;
    }
    if (type != Token::TokenClose)
        return nullptr;
    tokens.advance();
    tokens.setContentMode(true);

    for (;;) {
        // The tokenizer skips white space before a token, so the indentation between tags gives no
        // text.
        type = tokens.getType(0);
        if (type == Token::TokenEndOpen)
            break;
        if (type == Token::TokenInvalid)
            return nullptr;
        if (type == Token::TokenEnd) {
            // Truncated input: the element is kept as far as it was read, and the gap reported.
            String message;
            message.format("Expected node closure for '%s'", node->getName().getData());
            reportWarning(tokens.getLine(0), message.getData());
            // The end token is not passed over, so each enclosing element meets it too: <a><b>
            // gives two warnings and a root a that holds b.
            return node;
        }
        if (type == Token::TokenOpen) {
            uint32_t childHash = 0;
            XMLNode* child = readElement(builder, depth + 1, childHash);
            if (child == nullptr)
                return nullptr;
            builder.addChild(node, child, childHash);
            // The child's tags switched to tag mode; this element's content goes on.
            tokens.setContentMode(true);
            continue;
        }
        if (type == Token::TokenPIOpen) {
            // In content mode an unquoted last word would take in the '?', and the "?>" that
            // skipInstruction() waits for would not appear.
            tokens.setContentMode(false);
            if (!skipInstruction())
                return nullptr;
            tokens.setContentMode(true);
            continue;
        }
        // Every other token is character data; '=' and '>' split a text into several.
        if (!node->getText().isEmpty())
            reportError(tokens.getLine(0), "Node already has data!");
        node->usePoolText(builder.createString(tokens.getBytes(0), static_cast<size_t>(tokens.getLength(0))));
        tokens.advance();
    }

    tokens.advance();
    return readEndTag(node) ? node : nullptr;
}

bool XMLReader::skipInstruction()
{
    int type = 0;
    do {
        // type keeps the token just passed, so the loop ends after the "?>" itself is consumed.
        type = m_tokenizer.getType(0);
        if (type == Token::TokenEnd || type == Token::TokenInvalid)
            return false;
        m_tokenizer.advance();
    } while (type != Token::TokenPIClose);
    return true;
}

bool XMLReader::readEndTag(const XMLNode* node)
{
    XMLTokenizer& tokens = m_tokenizer;
    // A name ends at white space only in tag mode ("</a >").
    tokens.setContentMode(false);
    if (tokens.getType(0) != Token::TokenText)
        return false;
    // The name compared where it lies: a text holds no NUL, so equal bytes and length are
    // equal texts.
    const String& name = node->getName();
    const int length = tokens.getLength(0);
    // Lengths are compared first, which keeps memcmp within both texts. A different name still
    // closes the element: <a></b> yields a with a warning.
    if (length != name.getLength() ||
        std::memcmp(name.getData(), tokens.getBytes(0), static_cast<size_t>(length)) != 0) {
        String message;
        message.format("Expected node closure for '%s'", node->getName().getData());
        reportWarning(tokens.getLine(0), message.getData());
    }
    tokens.advance();
    // Anything between the name and '>' is a broken tag, and unlike a wrong name it fails the
    // read.
    if (tokens.getType(0) != Token::TokenClose)
        return false;
    tokens.advance();
    return true;
}

// Only prints; whether reading goes on is up to the caller, which stops for excess depth but
// continues after a repeated text.
void XMLReader::reportError(int line, const char* message)
{
    StandardOutputStream out;
    out.printf("XMLReader: Error at line %d, %s\n", line, message);
    out.flush();
}

void XMLReader::reportWarning(int line, const char* message)
{
    StandardOutputStream out;
    out.printf("XMLReader, WARNING: %s at line %d\n", message, line);
    out.flush();
}

} // namespace kz
