#pragma once

// An input as a file of its own: the bytes copied into a memory block of the file manager, with
// one byte more so that no input, not even an empty one, is a null block. The block is registered
// for the life of the object and no longer, so a long run does not collect one registration per
// input. The run stops when the block cannot be registered.

#include "kz/base/kzString.h"
#include "kz/file/kzFileManager.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace fuzzfile {

class MemoryFile {
public:
    MemoryFile(const uint8_t* data, size_t size) : m_bytes(data, data + size)
    {
        m_bytes.push_back(0);
        m_path = kz::file::registerMemoryBlock(m_bytes.data(), static_cast<int>(size));
        if (m_path.isEmpty())
            std::abort();
    }
    ~MemoryFile() { kz::file::unregisterMemoryBlock(m_path); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    const kz::String& path() const { return m_path; }

private:
    std::vector<uint8_t> m_bytes;
    kz::String m_path;
};

} // namespace fuzzfile
