#pragma once

#include "Source/tGameBase.h"
#include "kz/event/kzDeviceInfo.h"
#include "kz/event/kzDigitalControlEvent.h"
#include "kz/event/kzEventManager.h"
#include "kz/input/kzGameControlMapper.h"
#include "kz/system/kzServiceRegistry.h"

#include <cstdint>

namespace zvtest {

// A pad feeding the game control mapper through the mapper's own event manager, on the test's
// clock; the mapper is service 9 for the life of this object (a service registry must outlive it).
struct MenuPadFeed {
    MenuPadFeed()
    {
        events.addDevice(&pad);
        events.addListener(&mapper, kz::event::Event::kAllTypes);
        mapper.setEventOperator(&events);
        mapper.setClock([this]() { return now; });
        kz::registerService(&mapper, kz::ServiceGameControlMapper);
    }
    ~MenuPadFeed() { kz::unregisterService(kz::ServiceGameControlMapper); }
    MenuPadFeed(const MenuPadFeed&) = delete;
    MenuPadFeed& operator=(const MenuPadFeed&) = delete;

    // Button 1 as the digital pad's left: the menus' LEFT and DIGITAL_LEFT (menu key 255).
    void bindDigitalLeft()
    {
        mapper.bind(0, pad.m_id, 1);
        mapper.bind(GameBase::kDigitalPadControl + 0, pad.m_id, 1);
    }
    void button(uint32_t code, bool down) { events.postEvent(kz::event::DigitalControlEvent(&pad, code, down ? 1 : 0, 0, 255, 0)); }
    // The mapper's pressed and released flags cleared, as the loop does after each frame.
    void endFrame()
    {
        mapper.clearPressed();
        mapper.clearReleased();
    }

    kz::event::EventManager events;
    kz::event::DeviceInfo pad{kz::event::DeviceInfo::ClassGamepad, 0, 2};
    kz::controls::GameControlMapper mapper;
    uint32_t now = 1000000;
};

} // namespace zvtest
