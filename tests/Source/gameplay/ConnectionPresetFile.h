#pragma once

#include "Source/gameplay/managers/tPhysicsConnectionPresets.h"
#include "kz/file/kzFileManager.h"
#include "tests/support/ScratchFolder.h"

#include <memory>
#include <string>

namespace zvtest {

// The connection preset collection in a scratch folder that the file manager reads: made before
// the track, whose connection manager reads it when it is made. An empty text writes no file.
class ConnectionPresetFile {
public:
    explicit ConnectionPresetFile(const std::string& text)
    {
        if (!text.empty())
            m_scratch.write(PhysicsConnectionPresets::kFileName, text);
        m_saved = kz::file::g_fileManager;
        m_files.reset(kz::file::createFileManager());
        kz::file::g_fileManager = m_files.get();
        m_files->setWorkingDirectory(kz::String(m_scratch.path().c_str()));
    }
    ~ConnectionPresetFile() { kz::file::g_fileManager = m_saved; }
    ConnectionPresetFile(const ConnectionPresetFile&) = delete;
    ConnectionPresetFile& operator=(const ConnectionPresetFile&) = delete;

private:
    ScratchFolder m_scratch{"physics-connections"};
    kz::file::FileManager* m_saved = nullptr;
    std::unique_ptr<kz::file::FileManager> m_files;
};

} // namespace zvtest
