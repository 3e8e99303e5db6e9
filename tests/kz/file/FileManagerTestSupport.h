#pragma once

// Fixtures of the file manager tests: a scratch folder under the documents folder, small file
// helpers and an in-memory pack reader registered as the pack factory.

#include "kz/base/kzDBNode.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzString.h"
#include "kz/file/kzDirectoryWin.h"
#include "kz/file/kzFileManagerImpl.h"
#include "kz/file/kzFileWin.h"
#include "kz/file/kzMemoryFile.h"
#include "kz/file/kzPackFileInterface.h"
#include "platform/os/osFile.h"
#include "platform/os/osTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fmtest {

inline std::string readAll(kz::file::File* file)
{
    std::string bytes(file->getSize(), '\0');
    const uint32_t got = bytes.empty() ? 0 : file->read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    bytes.resize(got);
    return bytes;
}

// Opens, reads whole and closes; "<null>" when nothing opens.
inline std::string openAndRead(kz::file::FileManager& manager, const char* path,
                               uint32_t mode = kz::file::FILE_MODE_READ)
{
    kz::file::File* file = manager.openFile(path, mode, false);
    if (!file)
        return "<null>";
    std::string bytes = readAll(file);
    delete file;
    return bytes;
}

inline bool writeDiskFile(const std::string& path, const std::string& bytes)
{
    kz::file::File* file = kz::file::FileWin::create(path.c_str(), kz::file::FILE_MODE_WRITE, nullptr);
    if (!file)
        return false;
    const uint32_t written = file->write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    delete file;
    return written == bytes.size();
}

// A fresh folder under the documents folder, removed with everything in it at the end.
class ScratchFolder {
public:
    ScratchFolder()
    {
        static int s_counter = 0;
        const std::string documents = kz::file::FileManagerImpl::getDocumentsFolder().getData();
        platform::os::createDirectory(documents.c_str());
        m_path = documents + "/fm-" + std::to_string(platform::os::queryPerformanceCounter()) + "-" +
                 std::to_string(++s_counter);
        EXPECT_TRUE(platform::os::createDirectory(m_path.c_str())) << m_path;
    }
    ~ScratchFolder() { kz::file::removeDirectoryRecursively(m_path.c_str()); }

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

    // Writes the file, creating its directories.
    void write(const std::string& relative, const std::string& bytes) const
    {
        for (size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1))
            platform::os::createDirectory((m_path + "/" + relative.substr(0, slash)).c_str());
        ASSERT_TRUE(writeDiskFile(m_path + "/" + relative, bytes)) << relative;
    }

private:
    std::string m_path;
};

// A memory file that records the file manager's user data.
class RecordingFile : public kz::file::MemoryFile {
public:
    explicit RecordingFile(const std::string& bytes)
        : MemoryFile(nullptr, 0, static_cast<int32_t>(bytes.size()), kz::file::FILE_MODE_READ, nullptr)
    {
        write(bytes.data(), static_cast<uint32_t>(bytes.size()));
        seek(0, kz::file::SeekBegin);
    }
    void setUserData(void* pointer, int32_t value) override
    {
        m_userPointer = pointer;
        m_userValue = value;
    }

    void* m_userPointer = nullptr;
    int32_t m_userValue = 0;
};

// A pack reader over entries held in memory, keyed by the pack path given to open. Entry names
// are found ignoring case and separator kind, after a leading "./" or "/", as the real reader does.
class PackDouble : public kz::file::PackFileInterface {
public:
    using Entries = std::vector<std::pair<std::string, std::string>>;

    static std::map<std::string, Entries>& library()
    {
        static std::map<std::string, Entries> s_library;
        return s_library;
    }
    static std::vector<PackDouble*>& live()
    {
        static std::vector<PackDouble*> s_live;
        return s_live;
    }
    static kz::file::PackFileInterface* create() { return new PackDouble(); }

    PackDouble() { live().push_back(this); }
    ~PackDouble() override { live().erase(std::find(live().begin(), live().end(), this)); }

    // When set, packs open their pack file through this manager first, as the real reader does.
    static kz::file::FileManager*& openThrough()
    {
        static kz::file::FileManager* s_manager = nullptr;
        return s_manager;
    }

    bool open(const kz::String& path) override
    {
        if (kz::file::FileManager* manager = openThrough()) {
            kz::file::File* file = manager->openFile(path, kz::file::FILE_MODE_READ, false);
            if (!file)
                return false;
            delete file;
        }
        auto found = library().find(path.getData());
        if (found == library().end())
            return false;
        m_path = path.getData();
        m_entries = found->second;
        return true;
    }
    void close() override
    {
        ++m_closes;
        m_entries.clear();
    }
    bool contains(const kz::String& path) override
    {
        m_asked.push_back(path.getData());
        return find(path.getData()) != nullptr;
    }
    kz::file::File* openEntry(const kz::String& path) override
    {
        const std::string* bytes = find(path.getData());
        return bytes ? new RecordingFile(*bytes) : nullptr;
    }
    void listDirectory(const kz::String& pattern, kz::DBNode* node, bool) override
    {
        m_listed.push_back(pattern.getData());
        for (const auto& [name, bytes] : m_entries) {
            if (!kz::wildcardMatch(name.c_str(), pattern.getData()))
                continue;
            kz::DBNode* file = new kz::DBNode("file");
            file->addValue("name", name.c_str());
            node->addChild(file);
        }
    }

    std::string m_path;
    Entries m_entries;
    std::vector<std::string> m_asked;
    std::vector<std::string> m_listed;
    int m_closes = 0;

private:
    static std::string folded(std::string path)
    {
        if (path.rfind("./", 0) == 0)
            path.erase(0, 2);
        else if (!path.empty() && (path[0] == '/' || path[0] == '\\'))
            path.erase(0, 1);
        for (char& c : path)
            c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return path;
    }
    const std::string* find(const std::string& path) const
    {
        for (const auto& [name, bytes] : m_entries)
            if (folded(name) == folded(path))
                return &bytes;
        return nullptr;
    }
};

// Registers the pack double for a test and empties its library afterwards.
class PackDoubleScope {
public:
    PackDoubleScope() : m_previous(kz::file::registerPackFileFactory(&PackDouble::create)) {}
    ~PackDoubleScope()
    {
        PackDouble::openThrough() = nullptr;
        kz::file::registerPackFileFactory(m_previous);
        PackDouble::library().clear();
    }

private:
    kz::file::PackFileFactory m_previous;
};

inline std::string valueText(const kz::DBNode* node, const char* key)
{
    const kz::DBValue* value = node->getValue(kz::HashKey(key));
    if (!value || !value->getData())
        return "<none>";
    return std::string(static_cast<const char*>(value->getData()));
}

// Names of the "drive" nodes directly under root, in order.
inline std::vector<std::string> driveNames(const kz::DBNode* root)
{
    std::vector<std::string> names;
    const kz::HashKey drive("drive");
    for (const kz::DBNode* child : root->childList())
        if (child->getKey().getHash() == drive.getHash())
            names.push_back(valueText(child, "name"));
    return names;
}

// Names of every "file" node in the subtree.
inline std::set<std::string> fileNames(const kz::DBNode* node)
{
    std::set<std::string> names;
    const kz::HashKey file("file");
    for (const kz::DBNode* child : node->childList()) {
        if (child->getKey().getHash() == file.getHash())
            names.insert(valueText(child, "name"));
        for (const std::string& name : fileNames(child))
            names.insert(name);
    }
    return names;
}

} // namespace fmtest
