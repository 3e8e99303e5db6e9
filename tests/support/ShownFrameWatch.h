#pragma once

// Watches the frames the game's swap chain shows. The callback runs on the main thread with the
// shown back buffer, after the render row has drawn the frame and before the next one is prepared,
// so the cameras and the scene are those of the shown frame. The watch ends with the object.

#include "kz/graphics/dx11/kzWinDX11Renderer.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureLevel.h"
#include "kz/system/kzServiceRegistry.h"
#include "platform/gfx/gfx.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zvtest {

class ShownFrameWatch {
public:
    ShownFrameWatch() = default;
    ~ShownFrameWatch() { stop(); }
    ShownFrameWatch(const ShownFrameWatch&) = delete;
    ShownFrameWatch& operator=(const ShownFrameWatch&) = delete;

    // False when the game has no renderer with a swap chain.
    bool watch(gfx::SwapChain::PresentObserver onShown)
    {
        auto* renderer = dynamic_cast<kz::graphics::WinDX11Renderer*>(
            kz::getService<kz::graphics::Renderer>());
        if (renderer == nullptr || renderer->getSwapChain() == nullptr)
            return false;
        m_renderer = renderer;
        m_observer = renderer->getSwapChain()->addPresentObserver(std::move(onShown));
        return true;
    }
    void stop()
    {
        if (m_renderer != nullptr && m_renderer->getSwapChain() != nullptr && m_observer != 0)
            m_renderer->getSwapChain()->removePresentObserver(m_observer);
        m_renderer = nullptr;
        m_observer = 0;
    }
    kz::graphics::WinDX11Renderer* renderer() const { return m_renderer; }

private:
    kz::graphics::WinDX11Renderer* m_renderer = nullptr;
    int m_observer = 0;
};

// The texels of a render target read back (texelBytes each, row after row at the target's size);
// empty when it cannot be read.
inline std::vector<uint8_t> readTargetTexels(kz::graphics::Renderer& renderer, kz::graphics::Texture* target,
                                             size_t texelBytes)
{
    if (target == nullptr)
        return {};
    kz::graphics::Texture* copy = renderer.readBackTexture(target);
    std::vector<uint8_t> texels;
    if (copy != nullptr && copy->getData() != nullptr && copy->getData()->getLevel0() != nullptr) {
        const uint8_t* data = copy->getData()->getLevel0()->m_pixels;
        texels.assign(data, data + size_t(copy->getWidth()) * size_t(copy->getHeight()) * texelBytes);
    }
    if (copy != nullptr)
        copy->release();
    return texels;
}

} // namespace zvtest
