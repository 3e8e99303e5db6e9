// XMLParser's by-path operations: the part of the parser that goes through the file manager.
#include "kz/base/kzXMLParser.h"

#include "kz/base/kzXMLDocument.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "kz/file/kzFileStream.h"

#include <cstdio>

namespace kz {

XMLDocument* XMLParser::openDocument(const char* path)
{
    file::FileManager* manager = file::g_fileManager;
    if (manager == nullptr) {
        m_error = ErrorNoFileManager;
        return nullptr;
    }
    file::File* file = manager->openFile(String(path != nullptr ? path : ""), file::FILE_MODE_READ,
                                         false);
    if (file == nullptr) {
        m_error = ErrorOpenFailed;
        return nullptr;
    }
    FileInputStream* stream = new FileInputStream(file, BaseStream::FLAG_NOT_OWNER);
    if (!stream->isValid()) {
        std::fputs("WARNING; could not open document\n", stderr);
        delete stream;
        delete file;
        return nullptr;
    }
    XMLDocument* document = parse(stream);
    delete stream;
    delete file;
    return document;
}

int XMLParser::saveDocument(const XMLDocument* document, const char* path)
{
    FileOutputStream stream(path, 0);
    if (!stream.isValid())
        return ErrorOutputOpenFailed;
    return saveDocument(document, &stream);
}

} // namespace kz
