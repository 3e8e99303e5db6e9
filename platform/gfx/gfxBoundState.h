#pragma once

#include "platform/gfx/gfx.h"

#include <mutex>

namespace gfx {

// The bindings of the immediate context, kept by the layer itself: output targets and the
// shader views of each stage, with the rule that a resource is never bound as input and output at
// once (binding it as output takes it off the inputs; binding it as input while it is an output
// binds null).
class BoundState {
public:
    void setTargets(uint32_t count, TargetView* const* views, DepthView* depth);
    void setShaderViews(uint32_t stage, uint32_t firstSlot, uint32_t count, ShaderView* const* views);

    TargetView* target(uint32_t index) const { return index < kMaxTargets ? m_targets[index].get() : nullptr; }
    DepthView* depth() const { return m_depth.get(); }
    ShaderView* shaderView(uint32_t stage, uint32_t slot) const
    {
        return stage < kStageCount && slot < kShaderViewSlots ? m_views[stage][slot].get() : nullptr;
    }
    bool isOutput(const Resource* resource) const;

private:
    Ref<TargetView> m_targets[kMaxTargets];
    Ref<DepthView> m_depth;
    Ref<ShaderView> m_views[kStageCount][kShaderViewSlots];
};

// What the pipeline calls have set, as the draws read it.
struct PipelineBindings {
    struct Stream {
        Ref<Buffer> buffer;
        uint32_t stride = 0;
        uint32_t offset = 0;
    };
    Ref<InputLayout> layout;
    Topology topology = Topology::Undefined;
    Stream streams[kVertexStreams];
    Ref<Buffer> indices;
    uint32_t indexOffset = 0;
    Ref<Shader> shaders[kStageCount];
    Ref<Buffer> constantBuffers[kStageCount][kConstantBufferSlots];
    Ref<SamplerState> samplers[kStageCount][kSamplerSlots];
    Ref<RasterizerState> rasterizer;
    Viewport viewport;
    Rect scissor;
    Ref<BlendState> blend;
    uint32_t sampleMask = 0xffffffff;
    Ref<DepthStencilState> depthStencil;
    uint32_t stencilReference = 0;
    Ref<Buffer> streamOut;
    uint32_t streamOutOffset = 0;
    Ref<Predicate> predication;
};

// The element of a layout that feeds a program's input; null when the layout lacks it.
const InputLayout::Attribute* layoutAttribute(const InputLayout& layout, const ShaderInterface::Input& input);

enum class DrawKind { Plain, Indexed, Instanced, IndexedInstanced };

// One draw's counts, as the four draw calls give them.
struct DrawCall {
    DrawKind kind = DrawKind::Plain;
    uint32_t count = 0;
    uint32_t instances = 1;
    uint32_t start = 0;
    int32_t baseVertex = 0;
    uint32_t startInstance = 0;
};

// A context's binding calls over its bound state, one call at a time under the context's lock. Each
// call is checked (a refused call changes nothing and logs) and reported to counted().
class BoundContext : public Context {
public:
    void setTargets(uint32_t count, TargetView* const* views, DepthView* depth) override;
    void setShaderViews(uint32_t stage, uint32_t firstSlot, uint32_t count, ShaderView* const* views) override;
    ShaderView* shaderView(uint32_t stage, uint32_t slot) const override;
    TargetView* target(uint32_t index) const override;
    DepthView* depthTarget() const override;

    void setInputLayout(InputLayout* layout) override;
    void setTopology(Topology topology) override;
    void setVertexBuffers(uint32_t firstStream, uint32_t count, Buffer* const* buffers, const uint32_t* strides,
                          const uint32_t* offsets) override;
    void setIndexBuffer(Buffer* buffer, uint32_t offset) override;
    void setShader(ShaderStage stage, Shader* shader) override;
    void setConstantBuffers(uint32_t stage, uint32_t firstSlot, uint32_t count, Buffer* const* buffers) override;
    void setSamplers(uint32_t stage, uint32_t firstSlot, uint32_t count, SamplerState* const* samplers) override;
    void setRasterizerState(RasterizerState* state) override;
    void setViewport(const Viewport& viewport) override;
    void setScissor(const Rect& rect) override;
    void setBlendState(BlendState* state, uint32_t sampleMask) override;
    void setDepthStencilState(DepthStencilState* state, uint32_t stencilReference) override;
    void setStreamOutTarget(Buffer* buffer, uint32_t offset) override;
    void draw(uint32_t vertexCount, uint32_t startVertex) override;
    void drawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) override;
    void drawInstanced(uint32_t verticesPerInstance, uint32_t instanceCount, uint32_t startVertex,
                       uint32_t startInstance) override;
    void drawIndexedInstanced(uint32_t indicesPerInstance, uint32_t instanceCount, uint32_t startIndex,
                              int32_t baseVertex, uint32_t startInstance) override;
    void beginPredicate(Predicate* predicate) override;
    void endPredicate(Predicate* predicate) override;
    void setPredication(Predicate* predicate) override;

    // The lock every context call (and every present) holds.
    std::recursive_mutex& lock() const { return m_lock; }

protected:
    const BoundState& bound() const { return m_bound; }
    const PipelineBindings& pipeline() const { return m_pipeline; }
    // Every call, whether it was refused.
    virtual void counted(uint64_t RecordStats::*kind, bool refused) { (void)kind, (void)refused; }
    // A checked draw; the device draws it.
    virtual void execute(const DrawCall& call) { (void)call; }
    // A new stream-output target (null when it is unset): the device's append position restarts.
    virtual void streamOutChanged() {}
    virtual void predicateBegun(Predicate* predicate, bool begin) { (void)predicate, (void)begin; }

private:
    bool checkDraw(const DrawCall& call);
    void submit(const DrawCall& call, uint64_t RecordStats::*kind);

    mutable std::recursive_mutex m_lock;
    BoundState m_bound;
    PipelineBindings m_pipeline;
    Ref<Predicate> m_activePredicate;
};

} // namespace gfx
