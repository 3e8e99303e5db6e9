#pragma once

namespace kz::graphics {
class Texture;
}

namespace kz::graphics::engine {

// What the virtual texture asks of a renderer that draws its request pass: each texel of the
// pass names the page that pixel needs.
class VirtualTexturePageRequestRenderer {
public:
    virtual ~VirtualTexturePageRequestRenderer() = default;
    // A CPU-readable request texture whose pass has completed, with the detail focus that pass was
    // rendered with (two floats); null when there is none yet. The renderer keeps the texture.
    virtual kz::graphics::Texture* fetchRequests(float* focus) = 0;
    // Renders the request pass now; a renderer that draws it inside its frame does nothing here.
    virtual void renderRequests() = 0;
};

} // namespace kz::graphics::engine
