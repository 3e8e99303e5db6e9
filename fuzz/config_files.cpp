// The player's configuration files on arbitrary bytes, written into a folder of the target's own
// that the file manager works in. Byte 0, bit 0 clear: the rest is the graphics configuration,
// read over a machine with fixed answers; what it reads (the window switch as 0 or 1) must save
// and read back to the same settings. Bit 0 set: the rest is the back-end log-in file, which is
// read only while nobody but its owner may read it; once others may, it reads as nothing.

#include "fuzz_folder.h"

#include "kz/base/kzLogSink.h"
#include "kz/base/kzString.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/kzGraphicConfig.h"
#include "kz/online/kzGMVLoginInfo.h"
#include "platform/display/displayInfo.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kz::String;
using kz::graphics::GraphicConfig;

void quiet(int, int, int, const char*, const char*, int, const char*, va_list) {}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

class FixedDisplay : public platform::display::DisplayInfo {
public:
    int queryGpuCount() override { return 1; }
    bool readAdapterIds(uint32_t& vendor, uint32_t& device) override
    {
        vendor = 0x10de;
        device = 0x1c82;
        return true;
    }
    int queryFeatureLevel() override { return platform::display::kFeatureLevel11_0; }
    bool readDedicatedVideoMemory(uint64_t& bytes) override
    {
        bytes = uint64_t{2048} << 20;
        return true;
    }
    platform::display::ModeList listModes(std::vector<platform::display::Mode>& modes) override
    {
        modes = {{800, 600, 60, 1}, {1280, 720, 60, 1}, {1920, 1080, 60, 1}};
        return platform::display::ModeList::Listed;
    }
    bool getDesktopSize(uint32_t& width, uint32_t& height) override
    {
        width = 1600;
        height = 900;
        return true;
    }
};

struct World {
    fs::path folder;
    kz::file::FileManager* files = nullptr;
    FixedDisplay display;

    World()
    {
        kz::setLogSink(quiet);
        folder = fuzzfolder::makeFolder("config_files");
        files = kz::file::createFileManager();
        files->setWorkingDirectory(String(folder.c_str()));
    }
};

std::string settingsText(const GraphicConfig& config)
{
    String text;
    config.getSettings().toString(text);
    return text.getData();
}

void readGraphics(World& world)
{
    GraphicConfig config(world.display);
    const std::string defaults = settingsText(config);
    if (!config.Load(String("conf.xml"))) {
        check(settingsText(config) == defaults);
        return;
    }
    // The file keeps the switch as 0 or 1; setting it twice also marks the settings as changed.
    const bool fullscreen = config.getSettings().m_fullscreen.value != 0;
    config.setFullscreen(fullscreen ? 0 : 1);
    config.setFullscreen(fullscreen ? 1 : 0);
    check(config.Save(String("saved.xml")));
    GraphicConfig again(world.display);
    check(again.Load(String("saved.xml")));
    check(settingsText(again) == settingsText(config));
}

void readLogIn(World& world, const std::string& file)
{
    kz::GMVLoginInfo owner;
    check(::chmod(file.c_str(), 0600) == 0);
    const bool read = owner.load("conf.xml");
    check(read || (owner.getUser().getLength() == 0 && owner.getPassword().getLength() == 0));
    kz::GMVLoginInfo shared;
    check(::chmod(file.c_str(), 0644) == 0);
    check(!shared.load("conf.xml") && shared.getUser().getLength() == 0 && shared.getPassword().getLength() == 0);
    (void)world;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World* world = new World();
    if (size < 1)
        return 0;
    const std::string file = (world->folder / "conf.xml").string();
    {
        std::FILE* out = std::fopen(file.c_str(), "wb");
        check(out != nullptr);
        check(size == 1 || std::fwrite(data + 1, 1, size - 1, out) == size - 1);
        std::fclose(out);
    }
    if ((data[0] & 1) == 0)
        readGraphics(*world);
    else
        readLogIn(*world, file);
    return 0;
}
