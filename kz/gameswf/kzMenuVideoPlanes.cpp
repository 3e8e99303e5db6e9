/*
 * Uploads a video's current frame and then returns its three plane textures; the upload comes
 * before getDisplaySet is read, and another video type or a null plane gives false.
 */
#include "kz/gameswf/kzMenuVideoPlanes.h"

#include "kz/video/kzVideoDecoder.h"
#include "kz/video/kzVideoTheora.h"

namespace kz {

bool MenuVideoPlanes::currentPlanes(void* video, graphics::Texture* planes[3])
{
    auto* movie = dynamic_cast<VideoTheora*>(static_cast<VideoDecoder::Video*>(video));
    if (movie == nullptr)
        return false;
    movie->uploadFrame();
    for (int32_t plane = 0; plane < 3; ++plane) {
        planes[plane] = movie->getTexture(movie->getDisplaySet(), plane);
        if (planes[plane] == nullptr)
            return false;
    }
    return true;
}

} // namespace kz
