#pragma once

// A fresh folder for one test's files, made with the standard library (so that setting up does not
// depend on the code under test) under the user's documents folder that the test runner sets, and
// removed with everything in it at the end.

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace zvtest {

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix = "scratch")
    {
        namespace fs = std::filesystem;
        const char* documents = std::getenv("ZORVAN_DOCUMENTS");
        const fs::path base = documents != nullptr && *documents != 0 ? fs::path(documents) : fs::temp_directory_path();
        fs::create_directories(base);
        static std::atomic<int> s_counter{0};
        std::random_device random;
        do {
            m_path = base / (prefix + "-" + std::to_string(random()) + "-" + std::to_string(++s_counter));
        } while (!fs::create_directory(m_path));
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& root() const { return m_path; }
    std::string path() const { return m_path.string(); }
    std::string operator/(const std::string& relative) const { return (m_path / relative).string(); }

    // Writes the file, creating its folders; returns its path.
    std::string write(const std::string& relative, const std::string& bytes) const
    {
        const std::filesystem::path file = m_path / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file.string();
    }

    std::string read(const std::string& relative) const
    {
        std::ifstream in(m_path / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path m_path;
};

} // namespace zvtest
