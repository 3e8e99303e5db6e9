#pragma once

#include "platform/gfx/gfx.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kz::graphics {

// Reads DDS files (BC1 to BC5, RGBA8 and BGRA8, mips, cube maps, the extended header) into device
// textures. Every size, mip count and array size is checked against the bytes the file holds; a
// file that lies about them makes nothing, as a missing file does.
class DDSReader {
public:
    static constexpr uint32_t kMaxSide = 16384;

    // Where each subresource's texels lie in the file's bytes (faces after faces, mips within).
    struct Layout {
        gfx::Format format = gfx::Format::Unknown;
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t mipCount = 0;
        // 6 for a cube map, else 1.
        uint32_t faces = 1;
        std::vector<gfx::SubresourceData> subresources;
    };

    struct Image {
        gfx::Ref<gfx::Texture> resource;
        gfx::Ref<gfx::ShaderView> view;
        gfx::Format format = gfx::Format::Unknown;
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t mipCount = 0;
    };

    // False for a file that is not a DDS file this reader takes or that does not hold what its
    // header promises; the layout points into data.
    static bool parse(const uint8_t* data, size_t size, Layout& layout);
    // The named file through the file manager, made into an immutable texture with a shader view.
    static bool load(const char* name, gfx::Device* device, Image& image);
};

} // namespace kz::graphics
