#pragma once

// The height files of height_files.py, written once per test program, and a file manager that
// reaches them under the drive "hm:".

#include "kz/file/kzFileManager.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace terraintest {

// The function height_files.py encodes, at level-0 coordinates.
inline uint16_t heightFunction(int64_t i, int64_t j)
{
    int64_t value = 2 * i + 3 * j + 500;
    if (i >= 1024 && i < 1280 && j >= 2048 && j < 2304)
        value += (i * j) % 97;
    return uint16_t(value & 0xFFFF);
}

inline int32_t levelScale(int32_t level)
{
    int32_t scale = 1;
    for (int32_t l = 0; l < level; ++l)
        scale *= 3;
    return scale;
}

// The sample (a, b) of the level.
inline uint16_t levelSample(int32_t level, int64_t a, int64_t b)
{
    return heightFunction(a * levelScale(level), b * levelScale(level));
}

inline const zvtest::ScratchFolder& heightFiles()
{
    static std::unique_ptr<zvtest::ScratchFolder> s_folder;
    if (s_folder == nullptr) {
        s_folder = std::make_unique<zvtest::ScratchFolder>("height-files");
        const std::string script
            = (std::filesystem::path(ZV_SOURCE_DIR) / "tests/kz/graphics/engine/terrain/height_files.py").string();
        const std::string command = "python3 '" + script + "' '" + s_folder->path() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
    return *s_folder;
}

// A file manager (the process's own when there is one) with the fixtures mounted as "hm:".
class MountedHeightFiles {
public:
    MountedHeightFiles()
    {
        m_saved = kz::file::g_fileManager;
        if (m_saved == nullptr)
            m_own.reset(kz::file::createFileManager());
        kz::file::g_fileManager->mountDirectory(heightFiles().path().c_str(), "hm");
    }
    ~MountedHeightFiles()
    {
        kz::file::g_fileManager->unmountDirectory("hm");
        m_own.reset();
        kz::file::g_fileManager = m_saved;
    }
    MountedHeightFiles(const MountedHeightFiles&) = delete;
    MountedHeightFiles& operator=(const MountedHeightFiles&) = delete;

private:
    kz::file::FileManager* m_saved = nullptr;
    std::unique_ptr<kz::file::FileManager> m_own;
};

} // namespace terraintest
