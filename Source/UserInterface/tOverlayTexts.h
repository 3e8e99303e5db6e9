#pragma once

#include "kz/base/kzString.h"

#include <cstdint>
#include <vector>

// One text the game lays over the race view through the menus: what
// "MenuManager.execute.showOverlayTexts" sends for it.
struct OverlayTextEntry {
    int32_t m_id = 0;
    kz::String m_text;
    float m_x = 0.0f;
    float m_y = 0.0f;
    float m_scale = 1.0f;
    float m_alpha = 1.0f;
};

// The process-wide overlay-text list: made empty with room for two entries on first use (during the
// bindings' start-up), its entries destroyed at exit.
std::vector<OverlayTextEntry>& overlayTextList();
