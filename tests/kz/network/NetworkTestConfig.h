#pragma once

#include "kz/base/kzXMLConfigLoader.h"
#include "kz/file/kzFileManager.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace nettest {

// A configuration file in a scratch folder, read through a file manager of its own.
class ConfigFile {
public:
    ConfigFile()
    {
        if (kz::file::g_fileManager == nullptr)
            m_files.reset(kz::file::createFileManager());
        kz::file::g_fileManager->setWorkingDirectory(kz::String(m_scratch.path().c_str()));
    }

    // Writes <config><network>body</network></config> and loads it.
    bool load(const std::string& networkBody)
    {
        const std::string path = m_scratch.path() + "/conf.xml";
        std::ofstream(path, std::ios::binary) << "<config>\n<network>\n" << networkBody << "</network>\n</config>\n";
        return m_loader.load(kz::String("conf.xml"));
    }

    kz::XMLConfigLoader& loader() { return m_loader; }

private:
    zvtest::ScratchFolder m_scratch{"network"};
    std::unique_ptr<kz::file::FileManager> m_files;
    kz::XMLConfigLoader m_loader;
};

// How often piece occurs in text.
inline int countOf(const std::string& text, const std::string& piece)
{
    int n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

} // namespace nettest
