// Builds a pack from one or more folders: writes an empty pack, opens it with the engine's pack
// reader, queues every file below the folders under its path relative to its folder (with "/")
// and commits. A later folder's file replaces an earlier folder's file of the same path. The
// sources are read relative to the working directory, which is therefore moved into the folder;
// with several folders, into a folder of links beside the pack that joins them (removed after).
// The pack's own path is made absolute first.

#include "kz/base/kzString.h"
#include "kz/file/kzFileManager.h"
#include "kz/file/kzFilePack.h"

#include <algorithm>
#include <map>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

int fail(const std::string& message)
{
    std::fprintf(stderr, "zv_pack: %s\n", message.c_str());
    return 1;
}

// The files below one folder, by their path relative to it; the pack being written and its
// temporary are left out, as the pack may lie inside a folder it packs.
bool listFolder(const fs::path& source, const fs::path& output, std::map<std::string, fs::path>& files,
                std::string& message)
{
    std::error_code error;
    const fs::path temporary = output.parent_path() / kz::file::FilePack::kTemporaryName;
    for (fs::recursive_directory_iterator it(source, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error))
            continue;
        if (fs::equivalent(it->path(), output, error) || fs::equivalent(it->path(), temporary, error))
            continue;
        files[it->path().lexically_relative(source).generic_string()] = it->path();
    }
    if (error)
        message = "cannot list " + source.string() + ": " + error.message();
    return !error;
}

// A folder of links to the chosen files under their pack paths.
bool joinFolders(const fs::path& joined, const std::map<std::string, fs::path>& files, std::string& message)
{
    std::error_code error;
    fs::remove_all(joined, error);
    for (const auto& [name, path] : files) {
        const fs::path link = joined / name;
        fs::create_directories(link.parent_path(), error);
        if (!error)
            fs::create_symlink(path, link, error);
        if (error) {
            message = "cannot link " + path.string() + ": " + error.message();
            return false;
        }
    }
    return true;
}

int pack(const fs::path& output, const fs::path& root, const std::map<std::string, fs::path>& files)
{
    kz::file::FileManager* fileManager = kz::file::createFileManager();
    int result = 0;
    {
        kz::file::FilePack pack;
        const kz::String packPath(output.string().c_str());
        std::error_code error;
        if (!kz::file::FilePack::writeEmptyPack(packPath) || !pack.open(packPath)) {
            result = fail("cannot create " + output.string());
        } else {
            fs::current_path(root, error);
            if (error) {
                result = fail("cannot enter " + root.string());
            } else {
                // Sorted (the map's order) so that the same folders always give the same pack.
                for (const auto& entry : files)
                    pack.addFile(kz::String(entry.first.c_str()));
                if (!pack.commit(false))
                    result = fail("cannot write " + output.string());
                else
                    std::printf("zv_pack: %zu files into %s\n", files.size(), output.string().c_str());
            }
        }
        pack.close();
    }
    delete fileManager;
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: zv_pack <output.pak> <source folder>...\n");
        return 2;
    }
    std::error_code error;
    const fs::path output = fs::absolute(argv[1], error);
    if (error)
        return fail(std::string("bad output path ") + argv[1]);
    std::map<std::string, fs::path> files;
    fs::path root;
    for (int i = 2; i < argc; ++i) {
        root = fs::canonical(argv[i], error);
        if (error || !fs::is_directory(root, error))
            return fail(std::string("not a folder: ") + argv[i]);
        std::string message;
        if (!listFolder(root, output, files, message))
            return fail(message);
    }
    if (argc == 3)
        return pack(output, root, files);
    const fs::path joined = output.parent_path() / "_sources_";
    std::string message;
    int result = joinFolders(joined, files, message) ? pack(output, joined, files) : fail(message);
    fs::current_path(output.parent_path(), error);
    fs::remove_all(joined, error);
    return result;
}

