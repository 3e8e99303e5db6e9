#pragma once

#include "kz/graphics/dx11/kzWinDX11Renderer.h"
#include "kz/graphics/dx11/kzWinDX11TextureData.h"
#include "kz/graphics/kzTexture.h"
#include "platform/gfx/gfxBoundState.h"
#include "platform/gfx/record/recordDevice.h"

#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zvtest {

// A texture whose device data was made at once on the calling thread; the caller releases it.
inline kz::graphics::Texture* deviceTexture(int32_t storage, int32_t width, int32_t height, uint32_t code,
                                            uint32_t flags = 0, int32_t levels = 1, kz::graphics::Texture* linked = nullptr)
{
    auto* texture = new kz::graphics::Texture(storage, "", width, height, code, nullptr, flags, levels);
    if (linked != nullptr)
        texture->setLinkedTexture(linked);
    new kz::graphics::WinDX11TextureData(*texture, false);
    return texture;
}

// The levels a texture manager makes for a texture of the flags: the whole chain down to one texel
// with the mip-chain flag (0x80), else one.
inline int32_t chainLevels(int32_t width, uint32_t flags)
{
    int32_t levels = 1;
    if (flags & 0x80) {
        while ((width >> levels) > 0)
            ++levels;
    }
    return levels;
}

inline kz::graphics::WinDX11TextureData& deviceData(kz::graphics::Texture* texture)
{
    return *dynamic_cast<kz::graphics::WinDX11TextureData*>(texture->getData());
}

// The record device's memory of a resource's subresource.
inline const uint8_t* recordMemory(gfx::Resource* resource, uint32_t subresource = 0)
{
    return gfx::record::memoryOf(resource).data(subresource);
}

// What the pipeline calls of the immediate context have set.
struct PipelinePeek : gfx::BoundContext {
    using gfx::BoundContext::pipeline;
};
inline const gfx::PipelineBindings& pipelineOf(gfx::Context* context)
{
    auto* bound = dynamic_cast<gfx::BoundContext*>(context);
    return (bound->*(&PipelinePeek::pipeline))();
}

// The DDS fixture script's files; the folder lives as long as the test program.
inline std::string ddsFixtureFolder()
{
    static ScratchFolder folder("dds");
    static const bool made = std::system(("/usr/bin/python3 " ZV_SOURCE_DIR "/tests/kz/graphics/dx11/fixtures/make_dds.py " +
                                          folder.path()).c_str()) == 0;
    EXPECT_TRUE(made);
    return folder.path();
}

inline std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

} // namespace zvtest
