/*
 * Turns the bound pipeline into OpenGL calls for one draw at a time. A draw makes a context
 * current, fetches that context's own objects, binds targets, shaders, vertex input, resources and
 * fixed state in turn, and then issues the call, with stream output capture or conditional
 * rendering around it if bound. What was last set is remembered per context, so shader stages,
 * attribute enables and state objects are sent again when they differ or the cache was forgotten.
 * Resources a draw uses are passed to awaitWrites before it, and those it wrote to markWritten
 * after it.
 */
#include "platform/gfx/gfxFormat.h"
#include "platform/gfx/gfxShaderObject.h"
#include "platform/gfx/gl/glDevice.h"

namespace gfx::gl {

// Programs see constant-buffer slot s of stage t at uniform-buffer binding t x 14 + s, and view slot
// n of stage t at texture unit t x 20 + n (with the sampler of slot n below 16).
namespace {

// Stage numbers follow kBits in bindShaders: 0 fragment, 1 vertex, 2 geometry. Vertex constant
// buffer 3 therefore lands on binding 1 x 14 + 3 = 17, and vertex view 5 on unit 1 x 20 + 5 = 25.
// Programs must be built with the same numbers.
constexpr GLuint uniformBinding(uint32_t stage, uint32_t slot) { return stage * kConstantBufferSlots + slot; }
constexpr GLuint textureUnit(uint32_t stage, uint32_t slot) { return stage * kShaderViewSlots + slot; }

// These stand in whenever the pipeline has no state object of the kind bound, so bindStates can
// read a description without a null check.
const RasterizerDesc kDefaultRasterizer;
const BlendDesc kDefaultBlend;
const DepthStencilDesc kDefaultDepthStencil;

GLenum glMode(Topology topology)
{
    switch (topology) {
    case Topology::PointList:
        return GL_POINTS;
    case Topology::LineList:
        return GL_LINES;
    case Topology::LineStrip:
        return GL_LINE_STRIP;
    case Topology::TriangleStrip:
        return GL_TRIANGLE_STRIP;
    case Topology::TriangleList:
    case Topology::Undefined:
        break;
    }
    // An undefined topology draws as a triangle list.
    return GL_TRIANGLES;
}

GLenum glStencilOp(StencilOp op)
{
    // Enum values start at 1 and must keep the order of this table: value 3 reads entry 2,
    // GL_REPLACE. A value of 0 would wrap round and index far outside it.
    static const GLenum kTable[] = {GL_KEEP, GL_ZERO,   GL_REPLACE,   GL_INCR,
                                    GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return kTable[uint32_t(op) - 1];
}

GLenum glFactor(BlendFactor f)
{
    // Indexed by value minus one as well. Colour and alpha factors share the table, so a new
    // factor has to be added at the same position in both the enum and this list.
    static const GLenum kTable[] = {GL_ZERO,          GL_ONE,       GL_SRC_COLOR,           GL_ONE_MINUS_SRC_COLOR,
                                    GL_SRC_ALPHA,     GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA,
                                    GL_DST_COLOR,     GL_ONE_MINUS_DST_COLOR};
    return kTable[uint32_t(f) - 1];
}

GLenum glBlendOp(BlendOp op)
{
    static const GLenum kTable[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
    return kTable[uint32_t(op) - 1];
}

// Name 0 is what GL takes as "nothing bound", so an empty slot clears the binding point.
GLuint nameOf(Resource* resource) { return resource ? storageOf(resource).name : 0; }

// Meant for the primitive types transform feedback records, which are points, lines and triangles.
// Strips would be counted as one vertex each.
uint32_t verticesPerPrimitive(GLenum mode) { return mode == GL_TRIANGLES ? 3 : mode == GL_LINES ? 2 : 1; }

void attach(GLuint framebuffer, GLenum attachment, Resource* resource, uint32_t mip, uint32_t layer)
{
    const GlStorage& gl = storageOf(resource);
    // These targets have a single image per mip level, so the layer is ignored. The others attach
    // one layer: an array slice, a cube face or a depth slice of a volume.
    if (gl.target == GL_TEXTURE_2D || gl.target == GL_TEXTURE_2D_MULTISAMPLE || gl.target == GL_TEXTURE_1D)
        glNamedFramebufferTexture(framebuffer, attachment, gl.name, GLint(mip));
    else
        glNamedFramebufferTextureLayer(framebuffer, attachment, gl.name, GLint(mip), GLint(layer));
}

} // namespace

GlPredicate::~GlPredicate()
{
    // Query names belong to the context that made them; elsewhere they go with that context.
    if (name && m_share->makeCurrent() == context)
        glDeleteQueries(1, &name);
}

Result GlDevice::createPredicate(Ref<Predicate>& out)
{
    // No query is made here. Query objects are not shared between contexts, so predicateBegun
    // creates the name on the context that first begins the predicate.
    out = Ref<Predicate>::adopt(new GlPredicate(*m_share));
    return Result::Ok;
}

void GlContext::forgetState()
{
    // The GL objects and their cached framebuffers survive. Clearing the flag makes the next draw
    // on each context send its shader stages and state objects again, whatever the cached
    // references say.
    for (auto& entry : m_perContext)
        entry.second.known = false;
}

GlContext::PerContext& GlContext::perContext(uint64_t context)
{
    // Vertex arrays, program pipelines, framebuffers and queries cannot be shared between
    // contexts, hence one set for each. The context passed in must already be current, because a
    // first visit creates the objects in it.
    PerContext& objects = m_perContext[context];
    if (!objects.vertexArray) {
        glCreateVertexArrays(1, &objects.vertexArray);
        glCreateProgramPipelines(1, &objects.pipeline);
        glCreateQueries(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, 1, &objects.feedbackQuery);
        // Front faces are clockwise as seen on the target.
        glFrontFace(GL_CW);
        glEnable(GL_MULTISAMPLE);
        // Primitives are clipped at the near and far planes. This and the two settings before it
        // are made once per context, and bindStates does not repeat them.
        glDisable(GL_DEPTH_CLAMP);
    }
    return objects;
}

bool GlContext::bindTargets(PerContext& objects, uint64_t context)
{
    const BoundState& b = bound();
    // Comparing pointers is enough because the cache holds references to the views: a view in the
    // cache cannot be freed and have its address taken by another. The known flag plays no part
    // here, as the framebuffer object keeps its own attachments.
    bool same = objects.framebuffer && objects.depth.get() == b.depth();
    for (uint32_t i = 0; same && i < kMaxTargets; ++i)
        same = objects.targets[i].get() == b.target(i);
    if (!same) {
        if (objects.framebuffer)
            glDeleteFramebuffers(1, &objects.framebuffer);
        glCreateFramebuffers(1, &objects.framebuffer);
        // Gaps between targets stay as GL_NONE so that shader output i still reaches target i.
        // With targets 0 and 2 bound the list is attachment 0, none, attachment 2, and count is 3.
        GLenum buffers[kMaxTargets];
        uint32_t count = 0;
        for (uint32_t i = 0; i < kMaxTargets; ++i) {
            TargetView* view = b.target(i);
            objects.targets[i] = Ref<TargetView>(view);
            buffers[i] = view ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
            if (view) {
                count = i + 1;
                attach(objects.framebuffer, GL_COLOR_ATTACHMENT0 + i, view->resource(), view->desc().mipSlice,
                       view->desc().firstSlice);
            }
        }
        objects.depth = Ref<DepthView>(b.depth());
        if (b.depth())
            attach(objects.framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, b.depth()->resource(),
                   b.depth()->desc().mipSlice, 0);
        glNamedFramebufferDrawBuffers(objects.framebuffer, GLsizei(count), buffers);
        // Draws with no target at all (stream output only) still rasterise somewhere.
        glNamedFramebufferParameteri(objects.framebuffer, GL_FRAMEBUFFER_DEFAULT_WIDTH, 1);
        glNamedFramebufferParameteri(objects.framebuffer, GL_FRAMEBUFFER_DEFAULT_HEIGHT, 1);
        // Completeness is tested once per rebuild and remembered, so repeated draws with an
        // unusable set are skipped without asking GL again.
        objects.framebufferComplete =
            glCheckNamedFramebufferStatus(objects.framebuffer, GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    if (!objects.framebufferComplete) {
        log(LogLevel::Warning, "draw skipped: the bound targets cannot be drawn into together");
        return false;
    }
    // Bound on every draw, even when the cached framebuffer is reused, since a match says nothing
    // about which framebuffer is bound now.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, objects.framebuffer);
    for (uint32_t i = 0; i < kMaxTargets; ++i)
        if (b.target(i))
            m_device.awaitWrites(storageOf(b.target(i)->resource()), context);
    if (b.depth())
        m_device.awaitWrites(storageOf(b.depth()->resource()), context);
    return true;
}

void GlContext::bindShaders(PerContext& objects)
{
    // The order must match the stage indices used for the shaders array, where entry 0 is the
    // pixel stage.
    static const GLbitfield kBits[kStageCount] = {GL_FRAGMENT_SHADER_BIT, GL_VERTEX_SHADER_BIT, GL_GEOMETRY_SHADER_BIT};
    for (uint32_t stage = 0; stage < kStageCount; ++stage) {
        Shader* shader = pipeline().shaders[stage].get();
        if (objects.known && objects.shaders[stage].get() == shader)
            continue;
        objects.shaders[stage] = Ref<Shader>(shader);
        // Program 0 empties the stage, which keeps a geometry program from an earlier draw out of
        // this one.
        glUseProgramStages(objects.pipeline, kBits[stage], shader ? static_cast<GlShader*>(shader)->program : 0);
    }
    // A program made current with glUseProgram takes precedence over a bound program pipeline, so
    // it has to be cleared first.
    glUseProgram(0);
    glBindProgramPipeline(objects.pipeline);
}

// Rebuilds the vertex array for the current layout, streams and index buffer. A vertex shader and
// an input layout must be bound, and the layout must supply each input of the shader with a known
// format, because these pointers are followed unchecked.
void GlContext::bindVertexInput(PerContext& objects, uint64_t context)
{
    const PipelineBindings& p = pipeline();
    const GLuint vao = objects.vertexArray;
    const InputLayout* layout = p.layout.get();
    uint32_t enabled = 0;
    bool perInstance[kVertexStreams] = {};
    // Walks what the shader reads, not what the layout offers, so layout elements the shader does
    // not use stay disabled.
    for (const ShaderInterface::Input& input : p.shaders[uint32_t(ShaderStage::Vertex)]->interface().inputs) {
        const InputLayout::Attribute* a = layoutAttribute(*layout, input);
        const VertexFormatInfo& f = *vertexFormatInfo(a->element.format);
        const GLuint location = input.location;
        if (f.integer)
            glVertexArrayAttribIFormat(vao, location, GLint(f.components), f.glType, a->element.alignedByteOffset);
        else
            glVertexArrayAttribFormat(vao, location, GLint(f.components), f.glType, f.normalized,
                                      a->element.alignedByteOffset);
        glVertexArrayAttribBinding(vao, location, a->element.inputSlot);
        // GL keeps the step rate per stream, not per attribute. Elements that share an input slot
        // must agree on their class, or the last one visited decides for all of them.
        perInstance[a->element.inputSlot] = a->element.inputClass == InputClass::PerInstance;
        enabled |= 1u << location;
    }
    // Toggles the differences alone. With locations 1 and 2 enabled before and 0 and 1 wanted now,
    // location 0 is enabled, 2 is disabled and 1 is left as it was.
    for (GLuint location = 0; location < kVertexAttributes; ++location) {
        const uint32_t bit = 1u << location;
        if ((enabled & bit) && !(objects.enabledAttributes & bit))
            glEnableVertexArrayAttrib(vao, location);
        else if (!(enabled & bit) && (objects.enabledAttributes & bit))
            glDisableVertexArrayAttrib(vao, location);
    }
    objects.enabledAttributes = enabled;
    for (uint32_t s = 0; s < kVertexStreams; ++s) {
        const PipelineBindings::Stream& stream = p.streams[s];
        if (stream.buffer)
            m_device.awaitWrites(storageOf(stream.buffer.get()), context);
        glVertexArrayVertexBuffer(vao, s, nameOf(stream.buffer.get()), GLintptr(stream.offset), GLsizei(stream.stride));
        glVertexArrayBindingDivisor(vao, s, perInstance[s] ? 1 : 0);
    }
    if (p.indices)
        m_device.awaitWrites(storageOf(p.indices.get()), context);
    // The index buffer binding is part of the vertex array, so it is set on the object and takes
    // effect when that is bound below.
    glVertexArrayElementBuffer(vao, nameOf(p.indices.get()));
    glBindVertexArray(vao);
}

void GlContext::bindResources(uint64_t context)
{
    const PipelineBindings& p = pipeline();
    // The fallbacks are made on the first draw and kept for later ones. By then execute has made a
    // context current.
    if (!m_defaultSampler) {
        Ref<SamplerState> made;
        m_device.createSamplerState(SamplerDesc(), made);
        m_defaultSampler = made;
        // A constant buffer the program declares but nobody bound reads as zeros, not as whatever
        // the driver finds at binding 0.
        BufferDesc zeros;
        // A register is 16 bytes, four 32-bit values, so this covers the largest constant buffer a
        // program can declare.
        zeros.byteWidth = kMaxConstantRegisters * 16;
        zeros.bindFlags = Bind::ConstantBuffer;
        const std::vector<uint8_t> none(zeros.byteWidth);
        const SubresourceData data{none.data(), 0, 0};
        Ref<Buffer> buffer;
        m_device.createBuffer(zeros, &data, buffer);
        m_zeroConstants = buffer;
    }
    for (uint32_t stage = 0; stage < kStageCount; ++stage) {
        const Shader* shader = p.shaders[stage].get();
        if (!shader)
            continue;
        const ShaderInterface& io = shader->interface();
        // Walks the buffers the shader declares, so a buffer bound to a slot the shader does not
        // use costs nothing.
        for (const ShaderInterface::ConstantBuffer& cb : io.constantBuffers) {
            Buffer* buffer = p.constantBuffers[stage][cb.slot].get();
            if (buffer)
                m_device.awaitWrites(storageOf(buffer), context);
            glBindBufferBase(GL_UNIFORM_BUFFER, uniformBinding(stage, cb.slot),
                             nameOf(buffer ? buffer : m_zeroConstants.get()));
        }
        for (uint32_t slot = 0; slot < kShaderViewSlots; ++slot) {
            if (!((io.viewSlots | io.samplerSlots) & (1u << slot)))
                continue;
            const GLuint unit = textureUnit(stage, slot);
            if (io.viewSlots & (1u << slot)) {
                auto* view = static_cast<GlShaderView*>(bound().shaderView(stage, slot));
                if (view)
                    m_device.awaitWrites(storageOf(view->resource()), context);
                glBindTextureUnit(unit, view ? view->name : 0);
            }
            // A slot that is declared as a view alone still gets its sampler set, since a sampler
            // left on the unit by another draw would override the texture's own filtering. Slots
            // from kSamplerSlots upwards have no sampler to set.
            if (slot < kSamplerSlots) {
                SamplerState* sampler = p.samplers[stage][slot].get();
                glBindSampler(unit, static_cast<GlSamplerState*>(sampler ? sampler : m_defaultSampler.get())->name);
            }
        }
    }
}

void GlContext::bindStates(PerContext& objects)
{
    const PipelineBindings& p = pipeline();
    // State objects are compared by address, so a different object with equal contents is sent
    // again. The cached references keep those addresses from being reused.
    if (!objects.known || objects.rasterizer.get() != p.rasterizer.get()) {
        objects.rasterizer = p.rasterizer;
        const RasterizerDesc& r = p.rasterizer ? p.rasterizer->desc() : kDefaultRasterizer;
        glPolygonMode(GL_FRONT_AND_BACK, r.fill == FillMode::Wireframe ? GL_LINE : GL_FILL);
        // Any value other than Back or Front means no culling.
        if (r.cull != CullMode::Back && r.cull != CullMode::Front) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
            glCullFace(r.cull == CullMode::Front ? GL_FRONT : GL_BACK);
        }
        if (r.scissor)
            glEnable(GL_SCISSOR_TEST);
        else
            glDisable(GL_SCISSOR_TEST);
    }
    // With no pixel program nothing writes colour.
    const bool colourWrites = p.shaders[uint32_t(ShaderStage::Pixel)].get() != nullptr;
    // The colour mask depends on the pixel stage as well as the blend state. Going from a
    // depth-only draw to a coloured one with the same blend object must still send the mask again.
    if (!objects.known || objects.blend.get() != p.blend.get() || objects.colourWrites != colourWrites) {
        objects.blend = p.blend;
        objects.colourWrites = colourWrites;
        const BlendDesc& d = p.blend ? p.blend->desc() : kDefaultBlend;
        if (d.enable)
            glEnable(GL_BLEND);
        else
            glDisable(GL_BLEND);
        glBlendEquationSeparate(glBlendOp(d.op), glBlendOp(d.opAlpha));
        glBlendFuncSeparate(glFactor(d.source), glFactor(d.destination), glFactor(d.sourceAlpha),
                            glFactor(d.destinationAlpha));
        const uint8_t mask = colourWrites ? d.writeMask : 0;
        glColorMask(mask & ColourWrite::Red, mask & ColourWrite::Green, mask & ColourWrite::Blue,
                    mask & ColourWrite::Alpha);
        if (d.alphaToCoverage)
            glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        else
            glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    }
    if (!objects.known || objects.depthStencil.get() != p.depthStencil.get()) {
        objects.depthStencil = p.depthStencil;
        const DepthStencilDesc& d = p.depthStencil ? p.depthStencil->desc() : kDefaultDepthStencil;
        // A disabled depth test neither tests nor writes.
        if (d.depthTest)
            glEnable(GL_DEPTH_TEST);
        else
            glDisable(GL_DEPTH_TEST);
        glDepthMask(d.depthTest && d.depthWrite);
        glDepthFunc(glComparison(d.depth));
        if (d.stencil)
            glEnable(GL_STENCIL_TEST);
        else
            glDisable(GL_STENCIL_TEST);
        glStencilMask(d.stencilWriteMask);
        glStencilOpSeparate(GL_FRONT, glStencilOp(d.front.fail), glStencilOp(d.front.depthFail),
                            glStencilOp(d.front.pass));
        glStencilOpSeparate(GL_BACK, glStencilOp(d.back.fail), glStencilOp(d.back.depthFail), glStencilOp(d.back.pass));
    }
    // The reference comes with each apply, so the comparison is set with every draw.
    const DepthStencilDesc& d = p.depthStencil ? p.depthStencil->desc() : kDefaultDepthStencil;
    glStencilFuncSeparate(GL_FRONT, glComparison(d.front.test), GLint(p.stencilReference), d.stencilReadMask);
    glStencilFuncSeparate(GL_BACK, glComparison(d.back.test), GLint(p.stencilReference), d.stencilReadMask);
    glEnable(GL_SAMPLE_MASK);
    glSampleMaski(0, p.sampleMask);
    // sRGB targets blend in linear light and store encoded.
    glEnable(GL_FRAMEBUFFER_SRGB);
    const Viewport& v = p.viewport;
    glViewportIndexedf(0, v.x, v.y, v.width, v.height);
    glDepthRangeIndexed(0, v.minDepth, v.maxDepth);
    const Rect& s = p.scissor;
    // GL rejects negative sizes. A rectangle with left 100 and right 40 becomes width 0, which
    // cuts everything away, instead of an error that would leave the previous scissor in force.
    glScissorIndexed(0, s.left, s.top, s.right > s.left ? s.right - s.left : 0,
                     s.bottom > s.top ? s.bottom - s.top : 0);
    // Set last on purpose: bindShaders also reads this flag, so it has to run before this method.
    // Otherwise it would trust its cached shaders after forgetState.
    objects.known = true;
}

void GlContext::drawCall(const DrawCall& call, GLenum mode)
{
    const PipelineBindings& p = pipeline();
    const bool indexed = call.kind == DrawKind::Indexed || call.kind == DrawKind::IndexedInstanced;
    // Strips restart at index 0xffff.
    if (indexed && (mode == GL_TRIANGLE_STRIP || mode == GL_LINE_STRIP))
        glEnable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
    else
        glDisable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
    if (indexed) {
        // With an element buffer bound GL reads this pointer as a byte offset into it. Indices are
        // 16 bits wide, so an index offset of 64 and a start of 6 give 64 + 6 x 2 = 76.
        const auto* first = reinterpret_cast<const void*>(uintptr_t(p.indexOffset) + uintptr_t(call.start) * 2);
        glDrawElementsInstancedBaseVertexBaseInstance(mode, GLsizei(call.count), GL_UNSIGNED_SHORT, first,
                                                      GLsizei(call.instances), call.baseVertex, call.startInstance);
    } else {
        // Plain draws take the instanced entry point too, so their instance count must be 1; a
        // count of 0 draws nothing.
        glDrawArraysInstancedBaseInstance(mode, GLint(call.start), GLsizei(call.count), GLsizei(call.instances),
                                          call.startInstance);
    }
}

// Carries out one draw from start to finish. Without a context, or with targets that do not fit
// together, the draw is dropped before any shader or state is touched.
void GlContext::execute(const DrawCall& call)
{
    const PipelineBindings& p = pipeline();
    const uint64_t context = m_device.makeCurrent();
    if (!context)
        return;
    PerContext& objects = perContext(context);
    if (!bindTargets(objects, context))
        return;
    bindShaders(objects);
    bindVertexInput(objects, context);
    bindResources(context);
    bindStates(objects);

    auto* predicate = static_cast<GlPredicate*>(p.predication.get());
    // A predicate counts when its query has finished and belongs to this context. One still
    // counting, or begun on another context, is ignored and the draw goes ahead unconditionally.
    const bool predicated = predicate && predicate->ended && !predicate->counting && predicate->context == context;
    if (predicated)
        glBeginConditionalRender(predicate->name, GL_QUERY_WAIT);

    const GLenum mode = glMode(p.topology);
    auto* geometry = static_cast<GlShader*>(p.shaders[uint32_t(ShaderStage::Geometry)].get());
    Buffer* target = p.streamOut.get();
    // Each capture starts where the previous one ended, so consecutive draws append to the buffer.
    const uint32_t start = p.streamOutOffset + m_streamOutWritten;
    // With less than 4 bytes left nothing is captured, but the draw itself still takes place.
    const bool capture = geometry && geometry->streamOutput && target && start + 4 <= target->desc().byteWidth;
    if (capture) {
        GlStorage& out = storageOf(target);
        m_device.awaitWrites(out, context);
        glBindBufferRange(GL_TRANSFORM_FEEDBACK_BUFFER, 0, out.name, GLintptr(start),
                          GLsizeiptr(target->desc().byteWidth - start));
        glBeginQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, objects.feedbackQuery);
        // Feedback is declared with what the geometry shader emits, while the draw below uses the
        // topology fed into it. The two can differ.
        glBeginTransformFeedback(geometry->outputPrimitive);
        drawCall(call, mode);
        glEndTransformFeedback();
        glEndQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN);
        GLuint primitives = 0;
        // Asking for the result waits until the GPU has finished the draw, so a capturing draw
        // stalls the calling thread. The count is needed at once to place the next capture.
        glGetQueryObjectuiv(objects.feedbackQuery, GL_QUERY_RESULT, &primitives);
        // Two triangles with a stride of 24 bytes advance the position by 2 x 3 x 24 = 144 bytes.
        // Primitives that did not fit are not in the count.
        m_streamOutWritten += primitives * verticesPerPrimitive(geometry->outputPrimitive) * geometry->streamStride;
        // Releases the buffer from the feedback binding, so a later draw can read it as vertex
        // data without it still being bound for output.
        glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0);
        m_device.markWritten(out, context);
    } else {
        drawCall(call, mode);
    }
    if (predicated)
        glEndConditionalRender();

    const BoundState& b = bound();
    for (uint32_t i = 0; i < kMaxTargets; ++i)
        if (b.target(i))
            m_device.markWritten(storageOf(b.target(i)->resource()), context);
    if (b.depth())
        m_device.markWritten(storageOf(b.depth()->resource()), context);
    m_device.checkErrors("draw");
}

// Serves both ends of a predicate, with begin telling which. The query is created at first use and
// stays tied to that context; calls from another context are logged and change nothing.
void GlContext::predicateBegun(Predicate* predicate, bool begin)
{
    auto* p = static_cast<GlPredicate*>(predicate);
    const uint64_t context = m_device.makeCurrent();
    if (!context)
        return;
    if (!p->name) {
        glCreateQueries(GL_ANY_SAMPLES_PASSED, 1, &p->name);
        p->context = context;
    }
    if (p->context != context) {
        log(LogLevel::Warning, "an occlusion predicate is used on a thread other than the one that began it first");
        return;
    }
    if (begin) {
        glBeginQuery(GL_ANY_SAMPLES_PASSED, p->name);
    } else {
        glEndQuery(GL_ANY_SAMPLES_PASSED);
        // Stays set from the first end onwards. When the predicate is begun again, the counting
        // flag alone keeps execute from using it until the matching end.
        p->ended = true;
    }
    p->counting = begin;
    m_device.checkErrors(begin ? "beginPredicate" : "endPredicate");
}

} // namespace gfx::gl
