/*
 * Loads and starts each event named in the sound project's source from the packed data, so that an
 * event the pack can't serve is caught. The source text supplies only the list of paths; the
 * project and its samples come through a file manager mounted on the pack. Afterwards the captured
 * log is searched for complaints.
 */
#include "kz/file/kzFileManager.h"
#include "kz/soundsystem/events/kzEventSystem.h"
#include "kz/soundsystem/fmod/kzSoundSystemFMOD.h"
#include "platform/sound/soundOutput.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

// Every event path of the sound project's source, read straight from its text.
std::vector<std::string> eventPathsOf(const std::string& file)
{
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> paths;
    // The backslash keeps a parenthesis and a quote apart, since that pair would end the raw
    // string early. A tag matches only if name is its first attribute.
    const std::regex tag(R"(<(soundproject|group|event) name="([^"]+)\")");
    std::string project;
    std::string group;
    // The latest project and group tags apply to the events after them: soundproject P, group G,
    // event E gives P/G/E. Closing tags are not tracked.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), tag); it != std::sregex_iterator(); ++it) {
        const std::string kind = (*it)[1];
        if (kind == "soundproject")
            project = (*it)[2];
        else if (kind == "group")
            group = (*it)[2];
        else
            paths.push_back(project + "/" + group + "/" + std::string((*it)[2]));
    }
    return paths;
}

TEST(SoundDataPak, EveryEventOfTheProjectSourceLoadsFromThePack)
{
    const std::vector<std::string> paths = eventPathsOf(std::string(ZV_SOURCE_DIR) + "/data/sound/zorvankvq.xml");
    // An unreadable file or a changed tag format would give an empty list, and the loop below
    // would then pass without testing anything.
    ASSERT_GT(paths.size(), 20u);
    kz::file::FileManager* saved = kz::file::g_fileManager;
    kz::file::g_fileManager = nullptr;
    std::unique_ptr<kz::file::FileManager> files(kz::file::createFileManager());
    ASSERT_TRUE(files->mountFilePack(ZV_DATA_PAK, "data", 0));
    files->addFlag(kz::file::FileManager::SearchAllDrives);
    platform::sound::selectOutput(platform::sound::OutputKind::Loopback);
    {
        // This block ends the sound system before the file manager it loads through is destroyed
        // below.
        zvtest::LogCapture log;
        kz::soundsystem::SoundSystemFMOD sound;
        ASSERT_TRUE(sound.init(""));
        sound.loadProject("soundsystem\\win\\", "ZorvanKVQ.fev");
        kz::soundsystem::EventSystem& events = *sound.getEventSystem();
        for (const std::string& path : paths) {
            kz::soundsystem::EventHandle event = 0;
            ASSERT_EQ(events.getEvent(path, kz::soundsystem::EventModeBlocking, &event), 0) << path;
            // A blocking getEvent has to return with the event ready, so the state is read once,
            // without waiting.
            uint32_t state = 0;
            events.getState(event, &state);
            EXPECT_EQ(state, kz::soundsystem::kEventStateReady) << path;
            EXPECT_EQ(events.start(event), 0) << path;
        }
        EXPECT_GT(events.getLoadedSampleBytes(), 0);
        std::vector<float> frames(2 * 4800);
        EXPECT_TRUE(events.getOutput()->render(frames.data(), 4800));
        const std::string text = log.finish();
        EXPECT_EQ(zvtest::countInLog(text, "silent"), 0) << text;
        EXPECT_EQ(zvtest::countInLog(text, "not read"), 0) << text;
    }
    platform::sound::selectOutput(platform::sound::OutputKind::Devices);
    files.reset();
    kz::file::g_fileManager = saved;
}

} // namespace
