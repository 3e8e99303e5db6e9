#pragma once

namespace kz::graphics {

class Texture;

// Whoever loads the data of a texture on request: the texture cache for the textures it manages.
class TextureDataLoadCallbackHandler {
public:
    virtual ~TextureDataLoadCallbackHandler() = default;
    // The back end has stored the texture's data.
    virtual void onTextureDataLoaded(Texture* texture) = 0;
    // Starts loading the texture's data unless it has data or a load is pending; with `wait` the
    // back end finishes before returning.
    virtual void requestData(Texture* texture, bool wait) = 0;
};

} // namespace kz::graphics
