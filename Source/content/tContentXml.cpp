/*
 * Small helpers through which content code opens an XML document and reads its attributes. intOf
 * builds on textOf, so absent attributes and missing values need no test by the caller;
 * hasAttribute is there for callers to whom absence matters.
 */
#include "Source/content/tContentXml.h"

#include "kz/base/kzLogSink.h"
#include "kz/base/kzXMLAttribute.h"
#include "kz/base/kzXMLDocument.h"
#include "kz/base/kzXMLNode.h"
#include "kz/base/kzXMLParser.h"
#include "kz/file/kzFileManager.h"

namespace content {

// The text belongs to the element's attribute, so it must not be used after the document is gone.
const char* textOf(const kz::XMLNode& element, const char* key)
{
    const kz::XMLAttribute* attribute = element.findAttribute(key);
    return attribute != nullptr && attribute->getValue() != nullptr ? attribute->getValue()->getData() : "";
}

int32_t intOf(const kz::XMLNode& element, const char* key) { return kz::parseInt(textOf(element, key)); }

bool hasAttribute(const kz::XMLNode& element, const char* key) { return element.findAttribute(key) != nullptr; }

bool equalsIgnoreCase(const char* a, const char* b)
{
    // Only A to Z are folded; other bytes, such as those of accented letters, must match exactly.
    // A shorter text ends the loop by its terminator differing.
    for (;; ++a, ++b) {
        const char lowerA = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
        const char lowerB = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b - 'A' + 'a') : *b;
        if (lowerA != lowerB)
            return false;
        if (lowerA == '\0')
            return true;
    }
}

std::unique_ptr<kz::XMLDocument> openDocument(const kz::String& path)
{
    kz::file::FileManager* files = kz::file::g_fileManager;
    if (files == nullptr || !files->fileExists(path, false)) {
        KZ_LOG_ERROR("No content file %s\n", path.getData());
        return nullptr;
    }
    kz::XMLParser parser;
    std::unique_ptr<kz::XMLDocument> document(parser.openDocument(path));
    // A document without a root is freed on return, so callers can use getRoot without a test.
    if (document == nullptr || document->getRoot() == nullptr) {
        KZ_LOG_ERROR("Content file %s is not XML\n", path.getData());
        return nullptr;
    }
    return document;
}

} // namespace content
