#pragma once

// The online subsystem configured from an XML fragment of its section, over a System (whose timer
// manager runs the components' timers and whose profile manager names the active user), with
// probe components registered for every kind.

#include "kz/base/kzXMLConfigLoader.h"
#include "kz/file/kzFileManager.h"
#include "kz/online/kzClientOnlineSubSystem.h"
#include "kz/online/kzOnlineClientRegistry.h"
#include "kz/system/kzSystem.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace onlinetest {

// The kinds whose init ran, in order, across every probe.
inline std::vector<int>& initialised()
{
    static std::vector<int> kinds;
    return kinds;
}

class ProbeClient : public kz::online::OnlineClient {
public:
    explicit ProbeClient(int32_t kind) : OnlineClient(kind, 0) {}
    bool init() override
    {
        initialised().push_back(getKind());
        return OnlineClient::init();
    }
};

template <int32_t Kind>
kz::online::OnlineClient* createProbe()
{
    return new ProbeClient(Kind);
}

template <int32_t... Kinds>
void registerProbes(std::integer_sequence<int32_t, Kinds...>)
{
    (kz::online::OnlineClientRegistry::registerCreator(Kinds + 1, &createProbe<Kinds + 1>), ...);
}

// Probes for kinds 1 to 17 while it lives; afterwards only what start-up registers.
class ProbeRegistration {
public:
    ProbeRegistration()
    {
        registerProbes(std::make_integer_sequence<int32_t, kz::online::OnlineClient::DescCount - 1>());
        initialised().clear();
    }
    ~ProbeRegistration()
    {
        for (int32_t kind = 0; kind < kz::online::OnlineClient::DescCount; ++kind)
            kz::online::OnlineClientRegistry::unregisterCreator(kind);
        kz::online::registerOnlineComponents();
    }
};

class SystemScope {
public:
    SystemScope()
    {
        kz::system::System::createInstance();
        kz::system::System::getInstance()->initFacility(kz::system::System::FacilityProfileManager);
    }
    ~SystemScope() { kz::system::System::destroyInstance(); }
    SystemScope(const SystemScope&) = delete;
    SystemScope& operator=(const SystemScope&) = delete;
};

// Writes <config><online>body</online></config> and loads it.
class Fragment {
public:
    explicit Fragment(const std::string& body)
    {
        if (kz::file::g_fileManager == nullptr)
            m_files.reset(kz::file::createFileManager());
        kz::file::g_fileManager->setWorkingDirectory(kz::String(m_scratch.path().c_str()));
        std::ofstream(m_scratch.path() + "/conf.xml", std::ios::binary)
            << "<config>\n<online>\n" << body << "</online>\n</config>\n";
        EXPECT_TRUE(m_loader.load(kz::String("conf.xml")));
    }
    kz::XMLConfigLoader& loader() { return m_loader; }

private:
    zvtest::ScratchFolder m_scratch{"online"};
    std::unique_ptr<kz::file::FileManager> m_files;
    kz::XMLConfigLoader m_loader;
};

// One component section line: <element name=... active=... order=... linking=.../>.
inline std::string section(const std::string& element, const std::string& active, int order, int linking = 1,
                           const std::string& inner = "")
{
    std::string text = "<" + element + " name=\"" + element + "\" active=\"" + active + "\" order=\"" +
                       std::to_string(order) + "\" linking=\"" + std::to_string(linking) + "\"";
    return inner.empty() ? text + "/>\n" : text + ">" + inner + "</" + element + ">\n";
}

inline std::string components(const std::string& sections)
{
    return "<components>\n" + sections + "</components>\n";
}

template <typename Subsystem>
void configure(Subsystem& online, const std::string& body)
{
    Fragment fragment(body);
    online.configure(kz::String("online"), fragment.loader());
}

} // namespace onlinetest
