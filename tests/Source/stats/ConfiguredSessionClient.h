#pragma once

// The session client made and configured from the engine configuration's "online" section, as
// the online subsystem configures its "session" component, and installed as the process's
// session client while it lives. Its sessions' machines run on the System's timer manager: make
// the System (tests/Source/stats/ProfileSystem.h) first and run them with run().

#include "kz/base/kzXMLConfigLoader.h"
#include "kz/file/kzFileManager.h"
#include "kz/online/kzSessionClient.h"
#include "kz/system/kzSystem.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace zvtest {

class ConfiguredSessionClient {
public:
    ConfiguredSessionClient()
    {
        if (kz::file::g_fileManager == nullptr)
            m_files.reset(kz::file::createFileManager());
        kz::file::g_fileManager->setWorkingDirectory(kz::String(ZV_SOURCE_DIR "/data"));
        LogCapture quiet;
        kz::XMLConfigLoader loader;
        EXPECT_TRUE(loader.load(kz::String("config/conf_kz.xml")));
        loader.enterSection(kz::String("online"));
        client.configure(kz::String("session"), loader);
        loader.rewind();
        client.init();
        kz::online::SessionClient::setInstance(&client);
        if (kz::system::System* system = kz::system::System::getInstance())
            system->getTimerManager().setClock(&clock);
    }
    ~ConfiguredSessionClient()
    {
        if (kz::system::System* system = kz::system::System::getInstance())
            system->getTimerManager().setClock(nullptr);
        kz::online::SessionClient::setInstance(nullptr);
    }
    ConfiguredSessionClient(const ConfiguredSessionClient&) = delete;
    ConfiguredSessionClient& operator=(const ConfiguredSessionClient&) = delete;

    // The System's timers run a millisecond step at a time until done (or the time is up).
    static bool run(const std::function<bool()>& done, uint32_t ms = 2000)
    {
        kz::system::System* system = kz::system::System::getInstance();
        for (uint32_t i = 0; i < ms; ++i) {
            if (done())
                return true;
            s_now += 1;
            if (system != nullptr)
                system->getTimerManager().poll(s_now);
        }
        return done();
    }
    static uint32_t clock() { return s_now; }

    kz::online::SessionClient client;

private:
    static inline uint32_t s_now = 1000;
    std::unique_ptr<kz::file::FileManager> m_files;
};

} // namespace zvtest
