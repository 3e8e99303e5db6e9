#pragma once

#include "tests/support/ScratchFolder.h"

#include <cstdlib>
#include <string>

namespace zvtest {

// A scratch folder that stands as the user's documents folder (ZORVAN_DOCUMENTS) for its life; the
// variable is put back as it was at the end.
class DocumentsOverride : public ScratchFolder {
public:
    explicit DocumentsOverride(const std::string& prefix) : ScratchFolder(prefix)
    {
        const char* documents = std::getenv("ZORVAN_DOCUMENTS");
        m_hadValue = documents != nullptr;
        m_saved = documents != nullptr ? documents : "";
        setenv("ZORVAN_DOCUMENTS", path().c_str(), 1);
    }
    ~DocumentsOverride()
    {
        if (m_hadValue)
            setenv("ZORVAN_DOCUMENTS", m_saved.c_str(), 1);
        else
            unsetenv("ZORVAN_DOCUMENTS");
    }

private:
    bool m_hadValue = false;
    std::string m_saved;
};

} // namespace zvtest
