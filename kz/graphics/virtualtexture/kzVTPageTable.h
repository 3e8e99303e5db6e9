#pragma once

#include "kz/base/kzHashMap.h"
#include "kz/graphics/virtualtexture/kzVTPageId.h"

#include <cstdint>

namespace kz::graphics::engine {

// The pages the loader knows: requested, queued or resident, with the request pass that last
// asked for each. Used by the loader thread and by the Render thread inside the frame step, which
// the loader's semaphore pair keeps apart.
class VTPageTable {
public:
    // Low 14 bits of the slot field: the physical cache slot; this value while none is assigned.
    static constexpr uint16_t kNoSlot = 0x3FFF;
    static constexpr uint16_t kSlotMask = 0x3FFF;
    // The page's texels are in the physical texture.
    static constexpr uint16_t kResident = 0x8000;

    struct Value {
        uint16_t slot = kNoSlot;
        // The zero-extended 16-bit pass counter.
        uint32_t lastRequested = 0;
    };

    // Known: marks it requested in this pass and answers true. Unknown: enters it with no slot,
    // requested in this pass, and answers false.
    bool requestPage(VTPageId page);
    // Marks a known page requested in this pass.
    void touchPage(VTPageId page);
    void setSlot(VTPageId page, uint16_t slot);
    bool isRequested(VTPageId page) const;
    // As isRequested; for a known page also writes whether it is resident.
    bool isRequestedResident(VTPageId page, bool& resident) const;
    Value* find(VTPageId page);
    void remove(VTPageId page);

    uint16_t getFrame() const { return m_frame; }
    // Ends a request pass; the counter wraps at 65536.
    void nextFrame() { ++m_frame; }
    int32_t getCount() const { return m_pages.getCount(); }

private:
    HashMap<uint32_t, Value> m_pages;
    uint16_t m_frame = 0;
};

} // namespace kz::graphics::engine
