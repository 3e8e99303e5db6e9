#pragma once

namespace kz::graphics {

class Texture;

// The texture manager as a registered texture sees it.
class TextureManager {
public:
    virtual ~TextureManager() = default;
    // Forgets a texture that is being destroyed: its name entry, its list entry and its place in
    // the cache.
    virtual void removeTexture(Texture* texture) = 0;
};

} // namespace kz::graphics
