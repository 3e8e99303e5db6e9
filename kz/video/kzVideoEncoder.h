#pragma once

#include <cstdint>

namespace kz {

// A video encoder that frames are pushed into on one thread and encoded on another.
class VideoEncoder {
public:
    // A picture that can write itself as 8-bit planar Y, U and V (chroma at half size each way).
    class VideoFrame {
    public:
        virtual ~VideoFrame() = default;
        virtual int32_t getWidth() = 0;
        virtual int32_t getHeight() = 0;
        // Writes the planes, each output row following the last (luma rows of getWidth bytes,
        // chroma rows of half that); 0, or -1 when the picture is missing.
        virtual int32_t convertToYUV420(uint8_t* y, uint8_t* u, uint8_t* v) = 0;
    };

    virtual ~VideoEncoder() = default;
    virtual bool isOpen() = 0;
    virtual int32_t open(const char* path, int32_t width, int32_t height, int32_t quality, float frameRate) = 0;
    // timestamp and duration in microseconds; a null frame closes the encoder.
    virtual int32_t pushFrame(VideoFrame* frame, int32_t reserved, int64_t timestamp, int32_t duration) = 0;
    virtual int32_t encodePending() = 0;
    virtual bool hasPendingFrames() = 0;
};

} // namespace kz
