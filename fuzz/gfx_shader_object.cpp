// The shader-object descriptor reader, through the record device: arbitrary bytes as a program of
// each stage, as a geometry program with stream output and as the program an input layout is
// checked against. Nothing may read past the bytes given, and what parses keeps its bounds.
#include "platform/gfx/gfx.h"
#include "platform/gfx/gfxShaderObject.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

gfx::Device& device()
{
    static gfx::Ref<gfx::Device> made = [] {
        gfx::setLogSink([](gfx::LogLevel, const std::string&) {});
        static const gfx::FeatureLevel level = gfx::FeatureLevel::Level11_0;
        gfx::Ref<gfx::Device> d;
        gfx::FeatureLevel obtained;
        if (gfx::createDevice(gfx::DriverKind::Reference, &level, 1, d, obtained) != gfx::Result::Ok)
            std::abort();
        return d;
    }();
    return *made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    gfx::Device& d = device();
    // An exactly sized copy, so that a read past the end is seen.
    std::vector<uint8_t> bytes(data, data + size);
    gfx::ShaderObject object;
    std::string error;
    if (gfx::parseShaderObject(bytes.data(), bytes.size(), object, error)) {
        const gfx::ShaderInterface& io = object.interface;
        if (io.inputs.size() > gfx::kMaxInputElements || io.outputs.size() > gfx::kMaxStreamOutputEntries ||
            io.constantBuffers.size() > gfx::kConstantBufferSlots || io.viewSlots >> gfx::kShaderViewSlots ||
            io.samplerSlots >> gfx::kSamplerSlots)
            std::abort();
        for (const auto& cb : io.constantBuffers)
            if (cb.slot >= gfx::kConstantBufferSlots || cb.registers == 0)
                std::abort();
    }
    for (gfx::ShaderStage stage : {gfx::ShaderStage::Pixel, gfx::ShaderStage::Vertex, gfx::ShaderStage::Geometry}) {
        gfx::Ref<gfx::Shader> shader;
        const gfx::Result result = d.createShader(stage, bytes.data(), bytes.size(), shader);
        if ((result == gfx::Result::Ok) != bool(shader))
            std::abort();
    }
    const gfx::StreamOutputEntry entries[] = {{0, "POS", 0, 0, 4, 0}, {0, "POS", 1, 0, 4, 0}};
    const uint32_t stride = 32;
    gfx::Ref<gfx::Shader> exporter;
    d.createGeometryShaderWithStreamOutput(bytes.data(), bytes.size(), entries, 2, &stride, 1, 0, exporter);
    const gfx::InputElementDesc elements[] = {
        {"POSITION", 0, gfx::Format::R32G32B32_FLOAT, 0, 0, gfx::InputClass::PerVertex, 0},
        {"TEXCOORD", 0, gfx::Format::R16G16_FLOAT, 0, 12, gfx::InputClass::PerVertex, 0},
        {"POS", 0, gfx::Format::R32G32B32A32_FLOAT, 1, 0, gfx::InputClass::PerInstance, 1}};
    gfx::Ref<gfx::InputLayout> layout;
    if (d.createInputLayout(elements, 3, bytes.data(), bytes.size(), layout) == gfx::Result::Ok) {
        for (const auto& attribute : layout->attributes())
            if (attribute.location != gfx::InputLayout::kUnread && attribute.location >= gfx::kVertexAttributes)
                std::abort();
    }
    return 0;
}
