#pragma once

// The desktop size that a run without a display reports, for the life of this object. The process
// reads ZORVAN_HEADLESS_SIZE once, when its display info is first asked for: after any earlier test
// in the same process has made a display, a changed variable is no longer seen. A test that needs
// a screen of its own size sets it on the process's display info instead, and puts it back after.

#include "platform/display/displayInfo.h"

#include <cstdint>

namespace zvtest {

class HeadlessSize {
public:
    HeadlessSize(uint32_t width, uint32_t height)
    {
        platform::display::DisplayInfo& info = platform::display::systemDisplayInfo();
        m_had = info.getDesktopSize(m_width, m_height);
        info.setDesktopSize(width, height);
    }
    ~HeadlessSize() { platform::display::systemDisplayInfo().setDesktopSize(m_had ? m_width : 0, m_had ? m_height : 0); }
    HeadlessSize(const HeadlessSize&) = delete;
    HeadlessSize& operator=(const HeadlessSize&) = delete;

private:
    bool m_had = false;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
};

} // namespace zvtest
