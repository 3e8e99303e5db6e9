/*
 * Loads a new document from a stream and saves one with declaration and indentation; a failed load
 * deletes the partly filled document, while save codes are returned without touching m_error.
 */
#include "kz/base/kzXMLParser.h"

#include "kz/base/kzXMLDocument.h"

namespace kz {

XMLDocument* XMLParser::parse(InputStream* in)
{
    XMLDocument* document = createDocument();
    const int result = document->load(in);
    if (result != ErrorNone) {
        m_error = result;
        delete document;
        return nullptr;
    }
    return document;
}

int XMLParser::saveDocument(const XMLDocument* document, OutputStream* out)
{
    if (document == nullptr)
        return ErrorNothingToSave;
    return document->save(out, true, true);
}

} // namespace kz
