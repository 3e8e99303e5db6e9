#pragma once

#include "platform/gfx/gfx.h"

#include <cstdint>
#include <vector>

// The baseline of the draw submission benchmark: draws issued with direct OpenGL calls on the
// device's own context, the calls the OpenGL device makes for each draw without its bookkeeping.
// The graphics API stays in this library; callers hand over the device's own objects.
namespace gfx {

// One indexed triangle-list draw.
struct BareDraw {
    Buffer* vertices = nullptr;
    uint32_t stride = 0;
    // 16-bit indices.
    Buffer* indices = nullptr;
    uint32_t indexCount = 0;
    // Constant buffer slot 1 of the pixel stage.
    Buffer* pixelConstants = nullptr;
    // Pixel view and sampler slot 0.
    ShaderView* texture = nullptr;
    SamplerState* sampler = nullptr;
    // 16 floats written into the frame's transform buffer before the draw.
    const float* transform = nullptr;
};

// What every draw shares.
struct BareFrame {
    static constexpr uint32_t kMaxAttributes = 4;
    TargetView* targets[2] = {};
    DepthView* depth = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    Shader* vertex = nullptr;
    Shader* pixel = nullptr;
    // Constant buffer slot 0 of both stages.
    Buffer* passConstants = nullptr;
    // Constant buffer slot 2 of the vertex stage, a dynamic buffer rewritten for each draw.
    Buffer* transform = nullptr;
    // Float attributes of vertex stream 0: location, component count, byte offset.
    struct Attribute {
        uint32_t location;
        uint32_t components;
        uint32_t offset;
    };
    Attribute attributes[kMaxAttributes] = {};
    uint32_t attributeCount = 0;
};

// The loop's own framebuffer, program pipeline and vertex array, made once by prepare and kept, so
// that each run of draws pays for the draws alone.
class BareDrawLoop {
public:
    BareDrawLoop();
    ~BareDrawLoop();
    BareDrawLoop(const BareDrawLoop&) = delete;
    BareDrawLoop& operator=(const BareDrawLoop&) = delete;

    // False when the device is not the OpenGL one, a frame object is missing or the targets cannot
    // be drawn into together.
    bool prepare(Device& device, const BareFrame& frame);
    // Issues the draws on the calling thread's context; nothing before a successful prepare.
    void draw(const std::vector<BareDraw>& draws);

private:
    struct Objects;
    Objects* m_objects = nullptr;
};
// Returns once the calling thread's context has finished all it was given (no-op off OpenGL).
void finishDevice(Device& device);

} // namespace gfx
