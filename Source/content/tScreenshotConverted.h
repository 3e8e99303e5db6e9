#pragma once

#include <cstdint>

namespace kz::graphics {
class Texture;
}

// A downloaded screenshot turned into a texture (or not) on the screenshot job's worker.
struct ScreenshotConverted {
    // The entry of the screenshot cache that started the job.
    int32_t index = -1;
    uint64_t onlineId = 0;
    // Null when the screenshot gave no texture. Held by the job while it is offered: a receiver
    // that keeps it takes a reference of its own.
    kz::graphics::Texture* texture = nullptr;
};
