#pragma once

#include <cstdint>
#include <memory>

namespace kz::graphics {

class Texture;

// What an image file says of itself without its pixels.
struct ImageInformation {
    int32_t m_width = 0;
    int32_t m_height = 0;
    uint32_t m_format = 0;
};

// Makes the back-end data of textures for one graphics back end. Each factory reports the data it
// has stored to the load handler it was made for (the texture cache).
class TextureDataFactory {
public:
    TextureDataFactory() = default;
    TextureDataFactory(const TextureDataFactory&) = delete;
    TextureDataFactory& operator=(const TextureDataFactory&) = delete;
    virtual ~TextureDataFactory() = default;

    virtual void setOption(int32_t option) = 0;
    // The size and pixel format of the named image; null when the file cannot be read.
    virtual std::unique_ptr<ImageInformation> getImageSize(const char* name) = 0;
    // For storage kinds 0 to 3: makes the texture's data, stores it in the texture and tells the
    // load handler; other kinds are left alone. With wait the data is complete on return.
    virtual void createData(Texture* texture, bool wait) = 0;
};

} // namespace kz::graphics
