// XMLParser's by-path operations, through the file access the file module installs.
#include "kz/base/kzXMLParser.h"

#include "kz/base/kzStream.h"
#include "kz/base/kzXMLDocument.h"

#include <atomic>

namespace kz {

namespace {

// Shared by all parsers. Each pointer is atomic by itself, but the two are not swapped as a pair.
std::atomic<InputStream* (*)(const char*, int&)> s_openInput{nullptr};
std::atomic<OutputStream* (*)(const char*)> s_openOutput{nullptr};

} // namespace

void XMLParser::setFileAccess(const FileAccess& access)
{
    s_openInput.store(access.openInput);
    s_openOutput.store(access.openOutput);
}

XMLDocument* XMLParser::openDocument(const char* path)
{
    // Loaded once, so that the null test and the call use the same function even if
    // setFileAccess() runs in between.
    auto* open = s_openInput.load();
    if (open == nullptr) {
        m_error = ErrorNoFileManager;
        return nullptr;
    }
    int error = ErrorNone;
    InputStream* stream = open(path != nullptr ? path : "", error);
    if (stream == nullptr) {
        // An opener that gives null without setting error still leaves a code, so getError() does
        // not report success for it.
        m_error = error != ErrorNone ? error : ErrorOpenFailed;
        return nullptr;
    }
    XMLDocument* document = parse(stream);
    delete stream;
    return document;
}

int XMLParser::saveDocument(const XMLDocument* document, const char* path)
{
    // No installed access and a failed open both end as a null stream.
    auto* open = s_openOutput.load();
    OutputStream* stream = open != nullptr ? open(path != nullptr ? path : "") : nullptr;
    if (stream == nullptr)
        return ErrorOutputOpenFailed;
    const int result = saveDocument(document, stream);
    delete stream;
    return result;
}

} // namespace kz
