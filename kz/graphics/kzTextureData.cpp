#include "kz/graphics/kzTextureData.h"

namespace kz::graphics {

TextureData::~TextureData() = default;

TextureLevel* TextureData::getLevel(int32_t)
{
    return nullptr;
}

void TextureData::getDisplaySize(int32_t& x, int32_t& y) const
{
    x = 0;
    y = 0;
}

} // namespace kz::graphics

namespace kz::graphics {

void TextureData::waitUntilReady() const
{
    for (;;) {
        // Read before the test: a change made after it moves the counter and ends the wait.
        const uint32_t seen = m_readyChanges.load(std::memory_order_acquire);
        if (isReady())
            return;
        m_readyChanges.wait(seen, std::memory_order_acquire);
    }
}

void TextureData::notifyReady()
{
    m_readyChanges.fetch_add(1, std::memory_order_acq_rel);
    m_readyChanges.notify_all();
}

} // namespace kz::graphics
