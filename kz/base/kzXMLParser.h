#pragma once

#include "kz/base/kzString.h"

namespace kz {

class InputStream;
class OutputStream;
class XMLDocument;
class XMLNode;

// Opens, parses and saves XML documents, keeping the last error code; also the XML writer.
class XMLParser {
public:
    enum Error {
        ErrorNone = 0,
        ErrorNothingToSave = 1,    // the document has no root
        ErrorNoFileManager = 2,
        ErrorOpenFailed = 3,
        ErrorInvalidStream = 4,
        ErrorOutputOpenFailed = 5,
        ErrorNullObject = 7,       // from XMLNode::addChild / addAttribute
        ErrorUnnamedAttribute = 8, // from XMLNode::addAttribute
    };

    XMLParser() = default;

    // How the by-path operations reach files: the file module installs its access when a file
    // manager is made. Without it, opening fails with ErrorNoFileManager and saving with
    // ErrorOutputOpenFailed.
    struct FileAccess {
        // A new stream over the file, owned by the caller; null with error set (ErrorNoFileManager
        // or ErrorOpenFailed) when there is none.
        InputStream* (*openInput)(const char* path, int& error) = nullptr;
        // A new stream writing the file, owned by the caller; null when it cannot be opened.
        OutputStream* (*openOutput)(const char* path) = nullptr;
    };
    static void setFileAccess(const FileAccess& access);

    // Reads a document through the file manager; null (see getError) when it cannot be opened
    // or read. The caller deletes the document.
    XMLDocument* openDocument(const char* path);
    XMLDocument* openDocument(const StringBase& path) { return openDocument(path.getData()); }

    // A new document loaded from the stream, or null with the error code set.
    XMLDocument* parse(InputStream* in);

    // The last error code, which is reset to 0.
    int getError()
    {
        const int error = m_error;
        m_error = ErrorNone;
        return error;
    }

    // The document with declaration and tab indentation.
    int saveDocument(const XMLDocument* document, OutputStream* out);
    // The same into a file opened through the file manager; 5 when it cannot be opened.
    int saveDocument(const XMLDocument* document, const char* path);
    int saveDocument(const XMLDocument* document, const StringBase& path)
    {
        return saveDocument(document, path.getData());
    }

    // The writer. Names, values and texts are written with entities where the reader would
    // otherwise misread them. The document form ends with one NUL byte; returns 0.
    int writeDocument(const XMLDocument* document, OutputStream* out, bool declaration, bool indent);
    // Declaration, style-sheet instruction and the indented root; no NUL. Returns 0.
    int writeDocumentWithStylesheet(const XMLDocument* document, OutputStream* out,
                                    const char* stylesheetPath);
    // One element and its subtree at the current depth.
    void writeNode(const XMLNode* node, OutputStream* out, bool indent);

private:
    void writeDeclaration(const XMLDocument* document, OutputStream* out);
    void writeTabs(OutputStream* out);

    int m_error = ErrorNone;
    // Indentation depth while a document is written.
    int m_depth = 0;
};

} // namespace kz
