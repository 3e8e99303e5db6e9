// Reading language files: the byte-order mark, the DB tree of the XML text and its entries.

#include "kz/base/kzDBLoader.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzUtf8.h"
#include "kz/base/kzLogSink.h"
#include "kz/file/kzCachedInputStream.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "kz/file/kzFileStream.h"
#include "kz/localization/kzLocalizatorImpl.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace kz::localization {
namespace {

constexpr const char* kLoadFunction = "kz::localization::LocalizatorImpl::loadLanguageFile";

// The text of an attribute or a text node: its bytes up to the first NUL within its size.
String textOf(const DBValue& value)
{
    const int type = value.getType();
    if (type != DB_TYPE_STRING && type != DB_TYPE_BINARY)
        return String(value.toString());
    const char* data = static_cast<const char*>(value.getData());
    if (!data)
        return String();
    // The size may or may not count a terminator: six bytes holding Hello and a NUL give length 5,
    // and so do five bytes without one.
    const void* nul = std::memchr(data, 0, static_cast<size_t>(value.getSize()));
    const size_t length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - data)
                              : static_cast<size_t>(value.getSize());
    // The std::string copy adds the terminator the data may lack before c_str hands it on.
    return String(std::string(data, length).c_str());
}

// Reads encoding 1 or 2 from a byte-order mark at the file's position and leaves the position
// after the mark; anything else is encoding 0 and the position stays.
int32_t detectEncoding(file::File& file)
{
    const int32_t start = file.getPosition();
    unsigned char mark[3] = {0, 0, 0};
    const uint32_t got = file.read(mark, 3);
    if (got == 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF)
        return LocalizatorImpl::kEncodingUtf8;
    if (got >= 2 && mark[0] == 0xFF && mark[1] == 0xFE) {
        // Up to three bytes were read but this mark has two; the third belongs to the text. For FF
        // FE 41 00 the position goes back to start + 2, so that 41 00 is read as the first unit.
        file.seek(start + 2, file::SeekBegin);
        return LocalizatorImpl::kEncodingUtf16;
    }
    file.seek(start, file::SeekBegin);
    return LocalizatorImpl::kEncodingSingleByte;
}

// The rest of a little-endian UTF-16 file as UTF-8, which is what the DB loader reads. A mark
// still at the front (a caller that named the encoding) is dropped, and so is an odd last byte.
bool transcodeUtf16(file::File& file, std::vector<char>& out, const StringBase& path)
{
    const int32_t position = file.getPosition();
    const uint32_t size = file.getSize();
    // A negative position, or one at or past the end, counts as nothing left, so the subtraction
    // cannot wrap round.
    const uint32_t remaining = position >= 0 && static_cast<uint32_t>(position) < size
                                   ? size - static_cast<uint32_t>(position)
                                   : 0;
    if (remaining > LocalizatorImpl::kMaxUtf16FileSize) {
        ::kz::logMessage(1, 1, 4, __FILE__, kLoadFunction, __LINE__,
                    "Language file \"%s\" is too large (%u bytes)\n", path.getData(), remaining);
        return false;
    }
    std::vector<unsigned char> bytes(remaining);
    if (remaining != 0 && file.read(bytes.data(), remaining) != remaining) {
        ::kz::logMessage(1, 1, 4, __FILE__, kLoadFunction, __LINE__,
                    "Language file \"%s\" could not be read\n", path.getData());
        return false;
    }
    out.clear();
    // Two input bytes become at most three of UTF-8, so one and a half times the size is enough
    // without growing.
    out.reserve(remaining + remaining / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // Low byte first: AC 20 gives 0x20AC, which takes three bytes in UTF-8, the most a 16-bit
        // unit needs.
        const char16_t unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        // NUL units are dropped wherever they stand, 0xFEFF only as the first unit; further on it
        // is kept as text.
        if (unit == 0 || (unit == 0xFEFF && i == 0))
            continue;
        char encoded[3];
        const int count = utf8Encode(encoded, unit);
        out.insert(out.end(), encoded, encoded + count);
    }
    return true;
}

} // namespace

// Parses the file without holding m_writeLock, then adds its entries under one hold of it. True
// means the tree had a root element, even when entries were skipped or there were none; a failure
// on the way adds no entry.
bool LocalizatorImpl::loadLanguageFile(const StringBase& path, int32_t encoding)
{
    ::kz::logMessage(1, 1, 2, __FILE__, kLoadFunction, __LINE__, "Loading lang file \"%s\", encoding %d\n",
                path.getData(), encoding);
    if (m_language == -1)
        return false;
    {
        // The lock covers only the creation of the table, so slow file reading does not hold up
        // writers or look-ups that miss the published copy. An empty table stays behind even when
        // the file then fails to load.
        std::lock_guard<std::mutex> write(m_writeLock);
        if (!m_table) {
            m_table = new BucketHashMap<uint32_t, String*>(4);
            m_table->setGrows(true);
            m_stale.store(true, std::memory_order_release);
        }
    }

    if (!file::g_fileManager) {
        ::kz::logMessage(1, 1, 4, __FILE__, kLoadFunction, __LINE__, "No file manager for \"%s\"\n",
                    path.getData());
        return false;
    }
    std::unique_ptr<file::File> file(file::g_fileManager->openFile(String(path), 1, false));
    if (!file)
        return false;

    if (encoding == kEncodingDetect) {
        encoding = detectEncoding(*file);
        ::kz::logMessage(1, 1, 2, __FILE__, kLoadFunction, __LINE__, "After autodetection encoding is %d\n",
                    encoding);
    }

    DBLoader loader;
    std::unique_ptr<DBNode> tree;
    if (encoding == kEncodingUtf16) {
        std::vector<char> utf8;
        if (!transcodeUtf16(*file, utf8, path))
            return false;
        if (utf8.size() > static_cast<size_t>(INT32_MAX - 1)) {
            ::kz::logMessage(1, 1, 4, __FILE__, kLoadFunction, __LINE__,
                        "Language file \"%s\" is too large\n", path.getData());
            return false;
        }
        // The stream borrows the vector's bytes, so utf8 has to outlive the load.
        MemoryStream stream(utf8.data(), static_cast<int>(utf8.size()), BaseStream::FLAG_NOT_OWNER);
        stream.setEncoding(kEncodingUtf8);
        tree.reset(loader.load(&stream));
    } else {
        // The unique_ptr keeps the file; a stream that owned it would delete it a second time.
        FileInputStream source(file.get(), BaseStream::FLAG_NOT_OWNER);
        CachedInputStream cached(&source, kReadAheadSize);
        if (encoding == kEncodingSingleByte || encoding == kEncodingUtf8) {
            source.setEncoding(encoding);
            cached.setEncoding(encoding);
        }
        tree.reset(loader.load(&cached));
    }

    if (!tree) {
        ::kz::logMessage(1, 1, 4, __FILE__, kLoadFunction, __LINE__,
                    "Language file \"%s\" could not be read\n", path.getData());
        return false;
    }
    const DBNode* root = tree->searchNode(HashKey("root"));
    if (!root) {
        ::kz::logMessage(1, 1, 4, __FILE__, kLoadFunction, __LINE__,
                    "Language file \"%s\" has no root element\n", path.getData());
        return false;
    }

    const HashKey nameKey("name");
    const HashKey valueKey("value");
    const HashKey textKey(DBLoader::kTextKey);
    // Held for the whole loop: a copy is published only under this lock, so look-ups do not get
    // one with half of the file's entries.
    std::lock_guard<std::mutex> write(m_writeLock);
    for (const auto* cell = root->getChildren(); cell; cell = cell->m_next) {
        const DBNode* entry = cell->m_value;
        const DBValue* name = entry->getValue(nameKey);
        const DBNode* value = entry->searchChild(valueKey);
        // An entry without a name attribute or a value child is passed over; the rest still load.
        if (!name || !value)
            continue;
        const String id = textOf(*name);
        const DBNode* textNode = value->searchChild(textKey);
        if (!textNode) {
            // A value without text still enters its id, so look-ups find an empty text instead of
            // the missing-id placeholder.
            addStringLocked(id, getEmptyText());
            continue;
        }
        if (const DBValue* text = textNode->getValue(textKey))
            addStringLocked(id, new String(textOf(*text)));
    }
    return true;
}

} // namespace kz::localization
