#pragma once

#include "platform/gfx/gfx.h"

// Shader objects are text: a magic line, then one declaration a line describing the program's
// interface, then a line "glsl" after which everything is the program's GLSL source.
//
//   zorvan-shader 1
//   name water_vs.o
//   stage vertex                      (pixel, vertex or geometry)
//   input TEXCOORD 0 1                (semantic, index, attribute location)
//   output POS 0 outPosition          (semantic, index, GLSL variable)
//   cbuffer 0 4                       (slot, float4 registers)
//   view 0 / sampler 0                (slot)
//   writes-depth / discards
//   glsl
namespace gfx {

struct ShaderObject {
    std::string name;
    ShaderStage stage = ShaderStage::Vertex;
    ShaderInterface interface;
    std::string source;
};

// Ok, or a reason naming the first line that failed (and the object, once its name is read).
bool parseShaderObject(const void* bytes, size_t size, ShaderObject& out, std::string& error);

// Parses and checks the stage; logs "shader object <name>: <reason>" on failure.
Result readShaderObject(ShaderStage stage, const void* bytes, size_t size, ShaderObject& out);

// Reads a geometry shader object and resolves its stream-output declaration (below).
Result readStreamOutputObject(const void* bytes, size_t size, const StreamOutputEntry* entries, uint32_t entryCount,
                              const uint32_t* strides, uint32_t strideCount, uint32_t rasterizedStream,
                              ShaderObject& out, std::vector<std::string>& varyings);

// The stream-output declaration resolved to the program's variables, in capture order; GL
// transform feedback names gaps in the stride as skipped components.
Result resolveStreamOutput(const ShaderObject& object, const StreamOutputEntry* entries, uint32_t entryCount,
                           const uint32_t* strides, uint32_t strideCount, uint32_t rasterizedStream,
                           std::vector<std::string>& varyings);

// Where a vertex element reaches the program: components, GL type, and how they are read.
struct VertexFormatInfo {
    Format format;
    uint32_t bytes;
    uint32_t components;
    uint32_t glType;
    bool normalized;
    bool integer;
};
const VertexFormatInfo* vertexFormatInfo(Format format);

// The attribute locations a vertex program may read: the OpenGL device's count, kept by the record
// device too so that both refuse alike. A layout has up to kMaxInputElements elements.
constexpr uint32_t kVertexAttributes = 16;
// The largest constant buffer a program may declare, in float4 registers.
constexpr uint32_t kMaxConstantRegisters = 4096;

Result makeInputLayout(const InputElementDesc* elements, uint32_t count, const void* vertexBytes, size_t vertexSize,
                       Ref<InputLayout>& out);

} // namespace gfx
