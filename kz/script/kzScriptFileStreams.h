#pragma once

#include <memory>

namespace kz {

namespace file {
class File;
}

namespace script {

// A script "File" and the streams over it share the open file: a stream keeps it open after the
// File instance is gone.
struct FileRef {
    std::shared_ptr<file::File> m_file;
};
struct InStream {
    std::shared_ptr<file::File> m_file;
};
struct OutStream {
    std::shared_ptr<file::File> m_file;
};

} // namespace script
} // namespace kz
