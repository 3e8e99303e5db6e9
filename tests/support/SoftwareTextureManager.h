#pragma once

// A texture manager that only makes textures with raw software pixels, for the programs (fuzz
// targets, benchmarks) that need textures to write into without the graphics services.

#include "tests/support/GraphicsDoubles.h"

namespace zvtest {

class SoftwareTextureManager : public IdleTextureManager {
public:
    kz::graphics::Texture* createTexture(int32_t width, int32_t height, uint32_t format, int32_t storage, uint32_t flags) override
    {
        auto* texture = new kz::graphics::Texture(storage, "", width, height, format, nullptr, flags, 1);
        new kz::graphics::TextureDataSWRaw(*texture);
        return texture;
    }
};

} // namespace zvtest
