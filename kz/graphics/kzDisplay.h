#pragma once

#include "kz/graphics/kzPixelFormat.h"

#include <atomic>
#include <cstdint>

namespace kz::graphics {

class Texture;

// The engine's view of the output window: the back-buffer texture whose size is the rendering size
// everywhere, the aspect ratio the cameras read, the active flag the game loop reads, presentation
// and the window's caption and full-screen state.
class Display {
public:
    // The pixel format code of the back buffer.
    static constexpr uint32_t kBackBufferFormat = code(PixelFormat::Bgra8);

    // The back buffer is made at the given size.
    Display(uint32_t width, uint32_t height);
    // Releases the back-buffer texture.
    virtual ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    virtual void present(bool vsync) = 0;
    virtual Texture* getBackBuffer() = 0;
    virtual void resize(uint32_t width, uint32_t height) = 0;
    virtual bool isFullscreen() const { return false; }
    virtual void setTitle(const char* text) { (void)text; }

    // Height divided by width of the back buffer.
    float getAspect() const { return m_aspect.load(std::memory_order_relaxed); }
    void setAspect(float aspect) { m_aspect.store(aspect, std::memory_order_relaxed); }
    uint32_t getFormat() const { return m_format; }
    // 1 while the application is the one the user works with.
    int32_t getActive() const { return m_active.load(std::memory_order_relaxed); }
    void setActive(int32_t active) { m_active.store(active, std::memory_order_relaxed); }

protected:
    // Written on the main thread (mode and focus changes), read by the other threads.
    std::atomic<float> m_aspect;
    uint32_t m_format = kBackBufferFormat;
    std::atomic<int32_t> m_active{1};
    // Kind 4: the display's back buffer, with an empty name. Its reference is held by hand: the
    // displays' test doubles replace it through this plain pointer.
    Texture* m_backBuffer = nullptr;
};

} // namespace kz::graphics
