/*
 * Supplies the XML parser with functions that turn a path into an input or output stream, and
 * registers them. Input goes through the global file manager, output through a FileOutputStream
 * made from the path.
 */
#include "kz/file/kzXMLFileAccess.h"

#include "kz/base/kzXMLParser.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "kz/file/kzFileStream.h"

#include <cstdio>

namespace kz::file {

namespace {

// The error is written only on failure, together with a null answer.
InputStream* openInput(const char* path, int& error)
{
    FileManager* manager = g_fileManager;
    if (manager == nullptr) {
        error = XMLParser::ErrorNoFileManager;
        return nullptr;
    }
    File* file = manager->openFile(String(path), FILE_MODE_READ, false);
    if (file == nullptr) {
        error = XMLParser::ErrorOpenFailed;
        return nullptr;
    }
    // The stream owns the file from here.
    auto* stream = new FileInputStream(file, 0);
    if (!stream->isValid()) {
        std::fputs("WARNING; could not open document\n", stderr);
        // Deleting the stream disposes of the file too, since the stream owns it.
        delete stream;
        error = XMLParser::ErrorOpenFailed;
        return nullptr;
    }
    return stream;
}

OutputStream* openOutput(const char* path)
{
    auto* stream = new FileOutputStream(path, 0);
    // A failed open is reported by null alone; there is no error code here.
    if (!stream->isValid()) {
        delete stream;
        return nullptr;
    }
    return stream;
}

} // namespace

void installXMLFileAccess()
{
    XMLParser::FileAccess access;
    access.openInput = &openInput;
    access.openOutput = &openOutput;
    XMLParser::setFileAccess(access);
}

} // namespace kz::file
