// skygen <data folder>
//
// Writes the sample sky below the data folder: the pictures the library's materials are built from
// (images/src/clouds.png, the lighting's cloud shadows; images/src/sky_clouds_high.png,
// sky_clouds_low.png and sky_stars.png, the sky material's layers; images/src/light_streak.png,
// the sun's lens streak) and the sky dome's object file
// (objects/sky_dome.mdl), which the library's three sky objects show. Every run writes the same
// files. Exit status 1 when a file cannot be written, 2 for a usage error.
#include "tools/skygen/SkyDome.h"
#include "tools/skygen/SkyPictures.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

bool writeFile(const std::filesystem::path& file, const std::string& bytes)
{
    std::error_code made;
    std::filesystem::create_directories(file.parent_path(), made);
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    return bool(stream.write(bytes.data(), std::streamsize(bytes.size())));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: skygen <data folder>\n");
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    const struct {
        skygen::Picture picture;
        const char* file;
    } pictures[] = {
        {skygen::Picture::CloudShadow, "images/src/clouds.png"},
        {skygen::Picture::HighClouds, "images/src/sky_clouds_high.png"},
        {skygen::Picture::LowClouds, "images/src/sky_clouds_low.png"},
        {skygen::Picture::Stars, "images/src/sky_stars.png"},
        {skygen::Picture::LightStreak, "images/src/light_streak.png"},
    };
    for (const auto& entry : pictures) {
        if (!skygen::writePicture(entry.picture, folder / entry.file)) {
            std::fprintf(stderr, "skygen: cannot write %s\n", (folder / entry.file).string().c_str());
            return 1;
        }
    }
    const std::filesystem::path dome = folder / "objects/sky_dome.mdl";
    const std::string domeBytes = skygen::domeObjectFile();
    if (domeBytes.empty() || !writeFile(dome, domeBytes)) {
        std::fprintf(stderr, "skygen: cannot write %s\n", dome.string().c_str());
        return 1;
    }
    return 0;
}
