#pragma once

#include "kz/video/kzVideoEncoder.h"

namespace kz::graphics {
class Texture;
}

namespace kz {

// A frame over three textures of the chroma size: U and V one byte per texel, Y four bytes per
// texel holding two luma rows per texel row (row k: luma rows 2k and 2k + 1). The textures are
// borrowed.
class YUV420VideoFrame : public VideoEncoder::VideoFrame {
public:
    YUV420VideoFrame(graphics::Texture* y, graphics::Texture* u, graphics::Texture* v) : m_y(y), m_u(u), m_v(v) {}

    int32_t getWidth() override;
    int32_t getHeight() override;
    int32_t convertToYUV420(uint8_t* y, uint8_t* u, uint8_t* v) override;

private:
    graphics::Texture* m_y;
    graphics::Texture* m_u;
    graphics::Texture* m_v;
};

} // namespace kz
