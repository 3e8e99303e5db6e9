/*
 * Keeps the state that draws read and decides whether a draw may go ahead. Setters take the
 * context's lock, count the call along with whether it was refused, and on bad arguments log a
 * warning and leave the earlier state in place. Targets, depth and shader views go to a
 * BoundState, which keeps a resource from being output and shader input at once; the rest goes
 * into m_pipeline. Whether those bindings suit one another is mostly left until a draw, when
 * submit runs checkDraw over them and hands an accepted, non-empty call to execute.
 */
#include "platform/gfx/gfxBoundState.h"

#include "platform/gfx/gfxRules.h"
#include "platform/gfx/gfxShaderObject.h"

#include <cmath>
#include <strings.h>

namespace gfx {

// Compares resources, not views, so a shader view clashes with a target even when the two are
// different view objects onto the same resource.
bool BoundState::isOutput(const Resource* resource) const
{
    // A null resource must not match, or a view without one could pass for an output.
    if (!resource)
        return false;
    for (const Ref<TargetView>& t : m_targets) {
        if (t && t->resource() == resource)
            return true;
    }
    return m_depth && m_depth->resource() == resource;
}

// Outputs win over shader views: binding a resource as target or depth removes it from the shader
// slots of all stages. Slots from count up to kMaxTargets are cleared, so a call replaces the
// whole set, and a null views array unbinds every target.
void BoundState::setTargets(uint32_t count, TargetView* const* views, DepthView* depth)
{
    for (uint32_t i = 0; i < kMaxTargets; ++i)
        m_targets[i] = Ref<TargetView>(i < count && views ? views[i] : nullptr);
    m_depth = Ref<DepthView>(depth);
    // This sweep has to follow the assignments above, because isOutput reads the new targets and
    // depth. Views dropped here do not come back when the output is later unbound; the caller has
    // to set them again.
    for (auto& stage : m_views) {
        for (Ref<ShaderView>& view : stage) {
            if (view && isOutput(view->resource()))
                view.reset();
        }
    }
}

void BoundState::setShaderViews(uint32_t stage, uint32_t firstSlot, uint32_t count, ShaderView* const* views)
{
    // The count is compared with the room left after firstSlot, since firstSlot + count could wrap
    // around in 32 bits. The earlier firstSlot test keeps the subtraction from wrapping.
    if (stage >= kStageCount || firstSlot >= kShaderViewSlots || count > kShaderViewSlots - firstSlot) {
        log(LogLevel::Warning, "refused: shader views %u..%u of stage %u", firstSlot, firstSlot + count, stage);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        ShaderView* view = views ? views[i] : nullptr;
        // The other half of the rule in setTargets: here the output is already bound, so the view
        // gives way. Only the clashing slot becomes null; the rest of the range is bound as asked.
        if (view && isOutput(view->resource())) {
            log(LogLevel::Warning, "shader view in slot %u of stage %u is bound as output; bound as null",
                firstSlot + i, stage);
            view = nullptr;
        }
        m_views[stage][firstSlot + i] = Ref<ShaderView>(view);
    }
}

void BoundContext::setTargets(uint32_t count, TargetView* const* views, DepthView* depth)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Counted before the early return, so refused calls show up in the statistics too.
    counted(&RecordStats::setTargets, count > kMaxTargets);
    if (count > kMaxTargets) {
        log(LogLevel::Warning, "refused: %u targets", count);
        return;
    }
    m_bound.setTargets(count, views, depth);
}

void BoundContext::setShaderViews(uint32_t stage, uint32_t firstSlot, uint32_t count, ShaderView* const* views)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The condition repeats the one in BoundState::setShaderViews, which does the refusing and
    // logging. The two must be changed together, or the refusal count will disagree with what was
    // really bound.
    counted(&RecordStats::setShaderViews,
            stage >= kStageCount || firstSlot >= kShaderViewSlots || count > kShaderViewSlots - firstSlot);
    m_bound.setShaderViews(stage, firstSlot, count, views);
}

ShaderView* BoundContext::shaderView(uint32_t stage, uint32_t slot) const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The lock covers the lookup only. The pointer returned carries no reference of its own, so a
    // caller that keeps it must hold one.
    return m_bound.shaderView(stage, slot);
}

TargetView* BoundContext::target(uint32_t index) const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_bound.target(index);
}

DepthView* BoundContext::depthTarget() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_bound.depth();
}

} // namespace gfx

namespace gfx {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

bool hasBinding(const Resource* resource, uint32_t flag) { return resource && (bindFlagsOf(resource) & flag); }

// Slots first..first+count of a table of size slots.
bool slotsFit(uint32_t stage, uint32_t first, uint32_t count, uint32_t slots)
{
    // With 16 slots, first 10 and count 6 fits while count 7 does not. First equal to slots passes
    // only with a count of zero. Testing first <= slots beforehand keeps the subtraction from
    // wrapping.
    return stage < kStageCount && first <= slots && count <= slots - first;
}

uint32_t byteWidth(const Buffer* buffer) { return buffer ? buffer->desc().byteWidth : 0; }

} // namespace

const InputLayout::Attribute* layoutAttribute(const InputLayout& layout, const ShaderInterface::Input& input)
{
    // Semantic names match without regard to case, and the first attribute that fits wins. Null
    // means the layout has no such input, which checkDraw turns into a refusal.
    for (const InputLayout::Attribute& a : layout.attributes())
        if (a.element.semanticIndex == input.index && strcasecmp(a.semantic.c_str(), input.semantic.c_str()) == 0)
            return &a;
    return nullptr;
}

// The layout is not compared with the vertex program here, so the two can be set in either order;
// checkDraw matches them at the draw.
void BoundContext::setInputLayout(InputLayout* layout)
{
    Guard guard(m_lock);
    counted(&RecordStats::setInputLayout, false);
    m_pipeline.layout = Ref<InputLayout>(layout);
}

void BoundContext::setTopology(Topology topology)
{
    Guard guard(m_lock);
    const bool bad = uint32_t(topology) < 1 || uint32_t(topology) > 5;
    counted(&RecordStats::setTopology, bad);
    if (bad) {
        log(LogLevel::Warning, "refused: topology %u", uint32_t(topology));
        return;
    }
    m_pipeline.topology = topology;
}

void BoundContext::setVertexBuffers(uint32_t firstStream, uint32_t count, Buffer* const* buffers,
                                    const uint32_t* strides, const uint32_t* offsets)
{
    Guard guard(m_lock);
    // A null buffers array is a request to clear the range, so strides and offsets are needed only
    // when buffers are given.
    bool bad = firstStream > kVertexStreams || count > kVertexStreams - firstStream ||
               (count && buffers && (!strides || !offsets));
    // All entries are checked before any stream is written, so one bad entry refuses the call and
    // leaves every stream as it was. Entries with a null buffer are not checked further, as their
    // stride and offset are stored as zero.
    for (uint32_t i = 0; !bad && buffers && i < count; ++i) {
        Buffer* b = buffers[i];
        bad = b && (!hasBinding(b, Bind::VertexBuffer) || strides[i] > 2048 || offsets[i] > byteWidth(b) ||
                    offsets[i] % 4);
    }
    counted(&RecordStats::setVertexBuffers, bad);
    if (bad) {
        log(LogLevel::Warning, "refused: vertex buffers %u..%u", firstStream, firstStream + count);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        PipelineBindings::Stream& stream = m_pipeline.streams[firstStream + i];
        Buffer* b = buffers ? buffers[i] : nullptr;
        // Stream output wins whichever is bound first: here the vertex stream becomes null, and
        // setStreamOutTarget clears streams already holding its buffer.
        if (b && b == m_pipeline.streamOut.get()) {
            log(LogLevel::Warning, "vertex stream %u is the stream-output target; bound as null", firstStream + i);
            b = nullptr;
        }
        stream.buffer = Ref<Buffer>(b);
        stream.stride = b ? strides[i] : 0;
        stream.offset = b ? offsets[i] : 0;
    }
}

void BoundContext::setIndexBuffer(Buffer* buffer, uint32_t offset)
{
    Guard guard(m_lock);
    // Indices are 16 bits wide, hence the even offset. An offset equal to the buffer's size is
    // accepted here, but checkDraw then refuses any draw that reads an index.
    const bool bad = buffer && (!hasBinding(buffer, Bind::IndexBuffer) || offset % 2 || offset > byteWidth(buffer));
    counted(&RecordStats::setIndexBuffer, bad);
    if (bad) {
        log(LogLevel::Warning, "refused: index buffer at offset %u", offset);
        return;
    }
    m_pipeline.indices = Ref<Buffer>(buffer);
    m_pipeline.indexOffset = buffer ? offset : 0;
}

void BoundContext::setShader(ShaderStage stage, Shader* shader)
{
    Guard guard(m_lock);
    // Null is allowed for any valid stage and unbinds its program. A shader is accepted only for
    // the stage it was made for.
    const bool bad = uint32_t(stage) >= kStageCount || (shader && shader->stage() != stage);
    counted(&RecordStats::setShader, bad);
    if (bad) {
        log(LogLevel::Warning, "refused: %s as the %s program", shader ? shader->name().c_str() : "null",
            stageName(stage));
        return;
    }
    m_pipeline.shaders[uint32_t(stage)] = Ref<Shader>(shader);
}

void BoundContext::setConstantBuffers(uint32_t stage, uint32_t firstSlot, uint32_t count, Buffer* const* buffers)
{
    Guard guard(m_lock);
    bool bad = !slotsFit(stage, firstSlot, count, kConstantBufferSlots);
    // The slot range is settled first and the loop stops at the first buffer lacking the constant
    // buffer flag, so nothing is bound unless the whole call is good.
    for (uint32_t i = 0; !bad && buffers && i < count; ++i)
        bad = buffers[i] && !hasBinding(buffers[i], Bind::ConstantBuffer);
    counted(&RecordStats::setConstantBuffers, bad);
    if (bad) {
        log(LogLevel::Warning, "refused: constant buffers %u..%u of stage %u", firstSlot, firstSlot + count, stage);
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        m_pipeline.constantBuffers[stage][firstSlot + i] = Ref<Buffer>(buffers ? buffers[i] : nullptr);
}

void BoundContext::setSamplers(uint32_t stage, uint32_t firstSlot, uint32_t count, SamplerState* const* samplers)
{
    Guard guard(m_lock);
    const bool bad = !slotsFit(stage, firstSlot, count, kSamplerSlots);
    counted(&RecordStats::setSamplers, bad);
    if (bad) {
        log(LogLevel::Warning, "refused: samplers %u..%u of stage %u", firstSlot, firstSlot + count, stage);
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        m_pipeline.samplers[stage][firstSlot + i] = Ref<SamplerState>(samplers ? samplers[i] : nullptr);
}

void BoundContext::setRasterizerState(RasterizerState* state)
{
    Guard guard(m_lock);
    counted(&RecordStats::setRasterizerState, false);
    m_pipeline.rasterizer = Ref<RasterizerState>(state);
}

void BoundContext::setViewport(const Viewport& v)
{
    Guard guard(m_lock);
    // The ranges are written as negated "in range" tests because comparisons with NaN are false: a
    // NaN width fails width >= 0 and is refused, whereas width < 0 would let it through. Zero
    // sizes and equal depths are accepted.
    const bool bad = !std::isfinite(v.x) || !std::isfinite(v.y) || !(v.width >= 0 && v.width <= 32768) ||
                     !(v.height >= 0 && v.height <= 32768) || !(v.minDepth >= 0 && v.minDepth <= v.maxDepth) ||
                     !(v.maxDepth <= 1);
    counted(&RecordStats::setViewport, bad);
    if (bad) {
        log(LogLevel::Warning, "refused: viewport %g, %g, %g x %g, depth %g..%g", double(v.x), double(v.y),
            double(v.width), double(v.height), double(v.minDepth), double(v.maxDepth));
        return;
    }
    m_pipeline.viewport = v;
}

void BoundContext::setScissor(const Rect& rect)
{
    Guard guard(m_lock);
    counted(&RecordStats::setScissor, false);
    m_pipeline.scissor = rect;
}

void BoundContext::setBlendState(BlendState* state, uint32_t sampleMask)
{
    Guard guard(m_lock);
    counted(&RecordStats::setBlendState, false);
    m_pipeline.blend = Ref<BlendState>(state);
    m_pipeline.sampleMask = sampleMask;
}

void BoundContext::setDepthStencilState(DepthStencilState* state, uint32_t stencilReference)
{
    Guard guard(m_lock);
    // The reference must fit in 8 bits. A refused call changes neither the state object nor the
    // reference.
    const bool bad = stencilReference > 0xff;
    counted(&RecordStats::setDepthStencilState, bad);
    if (bad) {
        log(LogLevel::Warning, "refused: stencil reference %u", stencilReference);
        return;
    }
    m_pipeline.depthStencil = Ref<DepthStencilState>(state);
    m_pipeline.stencilReference = stencilReference;
}

void BoundContext::setStreamOutTarget(Buffer* buffer, uint32_t offset)
{
    Guard guard(m_lock);
    const bool bad = buffer && (!hasBinding(buffer, Bind::StreamOutput) || offset % 4 || offset > byteWidth(buffer));
    counted(&RecordStats::setStreamOutTarget, bad);
    if (bad) {
        log(LogLevel::Warning, "refused: stream-output target at offset %u", offset);
        return;
    }
    // A buffer written by stream output is never read as a vertex stream by the same draw.
    for (PipelineBindings::Stream& stream : m_pipeline.streams)
        if (buffer && stream.buffer.get() == buffer)
            stream = PipelineBindings::Stream();
    m_pipeline.streamOut = Ref<Buffer>(buffer);
    m_pipeline.streamOutOffset = buffer ? offset : 0;
    // Called once buffer and offset are both stored, so the hook sees the new pair. It also runs
    // when the target is cleared or set again to the same buffer.
    streamOutChanged();
}

// Checks the bound state against one draw and returns false, with one warning, at the first
// problem found. It changes no bindings, so the caller can bind what was missing and draw again.
bool BoundContext::checkDraw(const DrawCall& call)
{
    const char* refusal = nullptr;
    const Shader* vertex = m_pipeline.shaders[uint32_t(ShaderStage::Vertex)].get();
    const InputLayout* layout = m_pipeline.layout.get();
    const bool indexed = call.kind == DrawKind::Indexed || call.kind == DrawKind::IndexedInstanced;
    if (!vertex)
        refusal = "no vertex program";
    else if (m_pipeline.topology == Topology::Undefined)
        refusal = "no topology";
    else if (indexed && !m_pipeline.indices)
        refusal = "no index buffer";
    else if (indexed && uint64_t(m_pipeline.indexOffset) + (uint64_t(call.start) + call.count) * 2 >
                            byteWidth(m_pipeline.indices.get()))
        refusal = "indices past the index buffer's end";
    else if (call.baseVertex < 0)
        refusal = "a negative base vertex";
    // Testing refusal first also protects the vertex pointer, which is null only when a refusal is
    // already set.
    for (size_t i = 0; !refusal && i < vertex->interface().inputs.size(); ++i) {
        const ShaderInterface::Input& input = vertex->interface().inputs[i];
        const InputLayout::Attribute* a = layout ? layoutAttribute(*layout, input) : nullptr;
        if (!a) {
            refusal = "the input layout lacks an input of the vertex program";
            break;
        }
        const PipelineBindings::Stream& stream = m_pipeline.streams[a->element.inputSlot];
        if (!stream.buffer) {
            refusal = "a vertex stream the program reads has no buffer";
            break;
        }
        // The last element read must lie within the buffer; indexed draws are checked for their base
        // vertex only, their indices being on the device.
        const bool perInstance = a->element.inputClass == InputClass::PerInstance;
        const uint64_t first = perInstance ? call.startInstance : (indexed ? uint64_t(call.baseVertex) : call.start);
        const uint64_t count = perInstance ? call.instances : (indexed ? 1 : call.count);
        // For first 0, count 3, stride 32, stream offset 0 and a 12-byte attribute at offset 12,
        // the end is 2 * 32 + 12 + 12 = 88, so 88 bytes suffice. With a count of zero the
        // subtraction may wrap, which is harmless because the result is then ignored.
        const uint64_t end = stream.offset + (first + count - 1) * stream.stride + a->element.alignedByteOffset +
                             vertexFormatInfo(a->element.format)->bytes;
        if (count && end > byteWidth(stream.buffer.get()))
            refusal = "vertices past a vertex buffer's end";
    }
    if (refusal)
        log(LogLevel::Warning, "refused: draw of %u x %u: %s", call.count, call.instances, refusal);
    return !refusal;
}

// The common path of the four draw calls. The lock is held from check to execute, so no other
// thread can change the bindings in between.
void BoundContext::submit(const DrawCall& call, uint64_t RecordStats::*kind)
{
    Guard guard(m_lock);
    const bool ok = checkDraw(call);
    counted(kind, !ok);
    // A draw of zero vertices or instances is still checked and counted, but never reaches
    // execute.
    if (ok && call.count && call.instances)
        execute(call);
}

void BoundContext::draw(uint32_t vertexCount, uint32_t startVertex)
{
    // The plain forms pass one instance, since zero would make submit skip the draw.
    submit(DrawCall{DrawKind::Plain, vertexCount, 1, startVertex, 0, 0}, &RecordStats::draw);
}

void BoundContext::drawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex)
{
    submit(DrawCall{DrawKind::Indexed, indexCount, 1, startIndex, baseVertex, 0}, &RecordStats::drawIndexed);
}

void BoundContext::drawInstanced(uint32_t verticesPerInstance, uint32_t instanceCount, uint32_t startVertex,
                                 uint32_t startInstance)
{
    submit(DrawCall{DrawKind::Instanced, verticesPerInstance, instanceCount, startVertex, 0, startInstance},
           &RecordStats::drawInstanced);
}

void BoundContext::drawIndexedInstanced(uint32_t indicesPerInstance, uint32_t instanceCount, uint32_t startIndex,
                                        int32_t baseVertex, uint32_t startInstance)
{
    submit(DrawCall{DrawKind::IndexedInstanced, indicesPerInstance, instanceCount, startIndex, baseVertex,
                    startInstance},
           &RecordStats::drawIndexedInstanced);
}

void BoundContext::beginPredicate(Predicate* predicate)
{
    Guard guard(m_lock);
    // One predicate counts at a time.
    const bool bad = !predicate || m_activePredicate;
    counted(&RecordStats::predicate, bad);
    if (bad) {
        log(LogLevel::Warning, "refused: begin of a predicate %s", predicate ? "while another counts" : "(null)");
        return;
    }
    m_activePredicate = Ref<Predicate>(predicate);
    predicateBegun(predicate, true);
}

void BoundContext::endPredicate(Predicate* predicate)
{
    Guard guard(m_lock);
    // Only the predicate now counting can be ended, so a second end, or an end without a begin, is
    // refused.
    const bool bad = !predicate || predicate != m_activePredicate.get();
    counted(&RecordStats::predicate, bad);
    if (bad) {
        log(LogLevel::Warning, "refused: end of a predicate that was not begun");
        return;
    }
    m_activePredicate.reset();
    predicateBegun(predicate, false);
}

void BoundContext::setPredication(Predicate* predicate)
{
    Guard guard(m_lock);
    counted(&RecordStats::setPredication, false);
    m_pipeline.predication = Ref<Predicate>(predicate);
}

} // namespace gfx
