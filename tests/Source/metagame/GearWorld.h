#pragma once

#include "Source/content/tGearInfoManager.h"
#include "Source/metagame/tUserGearHandler.h"
#include "tests/Source/metagame/MedalWorld.h"

#include <string>

namespace geartest {

// The gear section with its saves counted.
class CountingGear : public UserGearHandler {
public:
    using UserGearHandler::UserGearHandler;
    int m_saves = 0;

protected:
    void showSavingIndicator() override { ++m_saves; }
};

// The medal world's game and signed-in profile with gear descriptions read from a file of the test
// and a gear section that counts its saves.
class GearWorld {
public:
    GearWorld()
    {
        PlayerProfileData& profile = m_world.profiles().profile;
        delete profile.m_gear;
        profile.m_gear = gear = new CountingGear(profile.getStore());
        GameBase::getInstance()->m_pGearInfoManager = info = new GearInfoManager();
    }

    // Writes the gear file and reads it; true when it was read.
    bool read(const std::string& text)
    {
        m_world.scratch().write("items.xml", text);
        return info->readGearPack(0, "items.xml");
    }
    MedalManager& medals() { return *m_world.medals; }
    profiletest::ProfileWorld& profiles() { return m_world.profiles(); }
    std::vector<uint8_t> stored(const char* name, size_t length) { return m_world.stored(name, length); }
    medaltest::Record& record() { return m_world.record; }

    CountingGear* gear = nullptr;
    GearInfoManager* info = nullptr;

private:
    medaltest::MedalWorld m_world;
};

} // namespace geartest
