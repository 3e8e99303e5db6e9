#pragma once

#include "kz/file/kzFileManager.h"
#include "tests/support/ScratchFolder.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace zvtest {

// A scratch folder that stands as the user's documents folder (ZORVAN_DOCUMENTS) for its life,
// with a file manager when the process has none; both are put back as they were at the end.
class DocumentsFolder : public ScratchFolder {
public:
    explicit DocumentsFolder(const std::string& prefix) : ScratchFolder(prefix)
    {
        const char* documents = std::getenv("ZORVAN_DOCUMENTS");
        m_saved = documents != nullptr ? documents : "";
        setenv("ZORVAN_DOCUMENTS", path().c_str(), 1);
        if (kz::file::g_fileManager == nullptr)
            m_files.reset(kz::file::createFileManager());
    }
    ~DocumentsFolder()
    {
        m_files.reset();
        setenv("ZORVAN_DOCUMENTS", m_saved.c_str(), 1);
    }

private:
    std::string m_saved;
    std::unique_ptr<kz::file::FileManager> m_files;
};

} // namespace zvtest
