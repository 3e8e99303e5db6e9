#pragma once

// The sound service initialised (over the loopback output unless a suite chooses another) with the
// python-made test project ("Test.fev" and its bank) read through the file manager, and a clock the
// test moves.

#include "kz/base/kzHashKey.h"
#include "kz/file/kzFileManager.h"
#include "kz/soundsystem/events/kzEventSystem.h"
#include "kz/soundsystem/fmod/kzSoundSystemFMOD.h"
#include "platform/sound/soundOutput.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SoundRender.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace zvtest {

class SoundServiceTest : public testing::Test {
protected:
    // Python's start-up is most of the fixtures' cost: they are written once for the suite.
    static void SetUpTestSuite()
    {
        s_folder = new ScratchFolder("soundservice");
        s_written = writeSoundFixtures(s_folder->path());
        // Banks are stored as ".pak": the fixture's bank under the name the service opens.
        if (s_written)
            std::filesystem::copy_file(s_folder->root() / "test.fsb", s_folder->root() / "test.pak");
    }
    static void TearDownTestSuite()
    {
        delete s_folder;
        s_folder = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_written);
        selectOutput();
        m_savedFiles = kz::file::g_fileManager;
        kz::file::g_fileManager = nullptr;
        m_files.reset(kz::file::createFileManager());
        ASSERT_TRUE(m_files->mountDirectory(s_folder->path().c_str(), "snd"));
        m_sound = std::make_unique<kz::soundsystem::SoundSystemFMOD>();
        m_sound->setClock([this] { return m_now; });
        ASSERT_TRUE(m_sound->init(""));
        m_sound->loadProject("snd:/", "Test.fev");
    }
    void TearDown() override
    {
        m_sound.reset();
        m_files.reset();
        kz::file::g_fileManager = m_savedFiles;
        platform::sound::selectOutput(platform::sound::OutputKind::Devices);
    }

    // The loopback output, rendered by the test; a suite on a device the library mixes by itself
    // chooses that instead.
    virtual void selectOutput()
    {
        platform::sound::LoopbackSettings loopback;
        loopback.m_rate = kRate;
        platform::sound::selectOutput(platform::sound::OutputKind::Loopback, loopback);
    }

    int32_t load(const char* name) { return m_sound->loadEvent(kz::HashKey(name, true)); }
    kz::soundsystem::EventSystem& events() { return *m_sound->getEventSystem(); }
    // Moves the clock and runs one service update.
    void updateAt(uint32_t now)
    {
        m_now = now;
        m_sound->update(1.0f / 60.0f);
    }

    // Renders the loopback output for that long.
    StereoRender render(double seconds)
    {
        StereoRender out;
        out.m_samples.resize(static_cast<size_t>(seconds * kRate) * 2);
        EXPECT_TRUE(events().getOutput()->render(out.m_samples.data(), static_cast<int32_t>(out.frames())));
        return out;
    }

    static constexpr int kRate = 48000;
    static inline ScratchFolder* s_folder = nullptr;
    static inline bool s_written = false;
    uint32_t m_now = 1000;
    std::unique_ptr<kz::file::FileManager> m_files;
    kz::file::FileManager* m_savedFiles = nullptr;
    std::unique_ptr<kz::soundsystem::SoundSystemFMOD> m_sound;
};

} // namespace zvtest
