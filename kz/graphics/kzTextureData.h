#pragma once

#include <atomic>
#include <cstdint>

namespace kz::graphics {

struct PixelInfo;
struct Rect;
struct TextureLevel;
class TexturePalette;

// The back-end data of a texture: GPU resources, or pixels in system memory for the software
// tools. A texture owns its data.
class TextureData {
public:
    static constexpr uint32_t kLockRead = 1;

    TextureData() = default;
    TextureData(const TextureData&) = delete;
    TextureData& operator=(const TextureData&) = delete;
    virtual ~TextureData();

    // Bytes held for the texture; 0 when unknown.
    virtual uint64_t getMemorySize() const { return 0; }
    virtual const PixelInfo* getPixelInfo() const { return nullptr; }
    virtual TextureLevel* getLevel0() = 0;
    // Null for a level the data does not have.
    virtual TextureLevel* getLevel(int32_t level);
    virtual TexturePalette* getPalette() = 0;
    // Takes ownership of the palette.
    virtual void setPalette(TexturePalette* palette) = 0;
    virtual void setLevel0(uint8_t*, uint32_t) {}
    virtual void setOption(int32_t) {}
    virtual uint32_t getTableSize() const { return 1; }
    virtual void setOptions(int32_t, int32_t, int32_t) {}
    virtual void setMode(int32_t) {}
    // Display size as 16.16 fixed-point values.
    virtual void setDisplaySize(int32_t, int32_t) {}
    virtual void getDisplaySize(int32_t& x, int32_t& y) const;
    virtual void setFlag(uint8_t) {}
    virtual bool hasAlpha() const = 0;
    // Brings the given rectangle of the pixels (all of them for null) into the back end.
    virtual void updateRegion(const Rect*) {}
    // The pointer to the level's pixels and the bytes from one row of storage to the next; null for
    // a level that cannot be locked. Flag kLockRead asks for reading.
    virtual uint8_t* lockLevel(int32_t level, uint32_t* pitch, uint32_t flags) = 0;
    virtual void unlockLevel(int32_t level) = 0;
    // The samples per pixel of the device resource; 0 while there is none to ask.
    virtual uint32_t getSampleCount() const { return 0; }
    // Takes the texture's sampling state (written after the data was made) into the device
    // sampler the data binds with.
    virtual void applySamplingState() {}
    virtual bool isReady() const { return true; }
    // Returns once isReady answers true. Back ends whose data becomes ready later call
    // notifyReady after that change.
    void waitUntilReady() const;
    virtual bool isLoaded() const { return true; }
    virtual void setTargetView(int32_t) {}

protected:
    // Wakes the threads in waitUntilReady to look at isReady again.
    void notifyReady();

private:
    std::atomic<uint32_t> m_readyChanges{0};
};

} // namespace kz::graphics
