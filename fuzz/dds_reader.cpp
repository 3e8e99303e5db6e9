// The DDS reader on arbitrary bytes. Every subresource it lays out must lie inside the input and
// hold the rows its pitch promises.

#include "kz/graphics/dx11/kzDDSReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kz::graphics::DDSReader::Layout layout;
    if (!kz::graphics::DDSReader::parse(data, size, layout))
        return 0;
    if (layout.subresources.size() != size_t(layout.mipCount) * layout.faces)
        std::abort();
    const uint8_t* end = data + size;
    for (const gfx::SubresourceData& sub : layout.subresources) {
        const auto* start = static_cast<const uint8_t*>(sub.data);
        if (start < data || sub.depthPitch > size_t(end - start) || sub.rowPitch == 0 || sub.depthPitch % sub.rowPitch != 0)
            std::abort();
        volatile uint8_t touch = start[sub.depthPitch - 1];
        (void)touch;
    }
    return 0;
}
