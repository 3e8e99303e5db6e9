// Builds a pack from a folder: writes an empty pack, opens it with the engine's pack reader,
// queues every file below the folder under its path relative to the folder (with "/") and
// commits. The sources are read relative to the working directory, which is therefore moved into
// the folder; the pack's own path is made absolute first.

#include "kz/base/kzString.h"
#include "kz/file/kzFileManager.h"
#include "kz/file/kzFilePack.h"

#include <algorithm>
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

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: zv_pack <output.pak> <source folder>\n");
        return 2;
    }
    std::error_code error;
    const fs::path output = fs::absolute(argv[1], error);
    if (error)
        return fail(std::string("bad output path ") + argv[1]);
    const fs::path source = fs::canonical(argv[2], error);
    if (error || !fs::is_directory(source, error))
        return fail(std::string("not a folder: ") + argv[2]);

    std::vector<std::string> files;
    const fs::path temporary = output.parent_path() / kz::file::FilePack::kTemporaryName;
    for (fs::recursive_directory_iterator it(source, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error))
            continue;
        // The pack being written may lie inside the folder it packs.
        if (fs::equivalent(it->path(), output, error) || fs::equivalent(it->path(), temporary, error))
            continue;
        files.push_back(it->path().lexically_relative(source).generic_string());
    }
    if (error)
        return fail("cannot list " + source.string() + ": " + error.message());
    // Sorted so that the same folder always gives the same pack.
    std::sort(files.begin(), files.end());

    kz::file::FileManager* fileManager = kz::file::createFileManager();
    int result = 0;
    {
        kz::file::FilePack pack;
        const kz::String packPath(output.string().c_str());
        if (!kz::file::FilePack::writeEmptyPack(packPath) || !pack.open(packPath)) {
            result = fail("cannot create " + output.string());
        } else {
            fs::current_path(source, error);
            if (error) {
                result = fail("cannot enter " + source.string());
            } else {
                for (const std::string& file : files)
                    pack.addFile(kz::String(file.c_str()));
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
