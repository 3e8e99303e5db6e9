/*
 * Issues a list of indexed draws straight through GL, setting the bindings again for every draw
 * and bypassing the device context's own state tracking. prepare builds the framebuffer, program
 * pipeline and vertex array for one frame description, and draw replays them for each item.
 * Because draw changes GL state behind the context's back, it ends by making the context forget
 * what it had set. prepare must succeed first; without it draw does nothing.
 */
#include "platform/gfx/gfxBareDraws.h"

#include "platform/gfx/gl/glDevice.h"

#include <cstring>

namespace gfx {

namespace {

// The binding points of the device's programs (bindings.glsl): stage x 14 + slot for constant
// buffers, stage x 20 + slot for views; stage 0 pixel, 1 vertex.
constexpr GLuint kPixelStage = 0, kVertexStage = 1;
// The vertex stage's constant buffer 2 lands at 1 x 14 + 2 = 16, the pixel stage's buffer 1 at 1.
constexpr GLuint uniformPoint(GLuint stage, GLuint slot) { return stage * 14 + slot; }
constexpr GLuint viewUnit(GLuint stage, GLuint slot) { return stage * 20 + slot; }

// Zero is GL's name for no object, so a null resource unbinds instead of failing.
GLuint bareName(Resource* resource)
{
    return resource != nullptr ? gl::storageOf(resource).name : 0;
}

} // namespace

// The GL objects behind one prepared frame, owned by the loop. The device must be set before this
// is destroyed, since the destructor uses it.
struct BareDrawLoop::Objects {
    gl::GlDevice* device = nullptr;
    BareFrame frame;
    GLuint framebuffer = 0;
    GLuint pipeline = 0;
    GLuint vertexArray = 0;

    // GL deletes from the current context, so that is set first. Names still at zero were never
    // made, which is how a half-built set is freed after a failed prepare.
    ~Objects()
    {
        device->makeCurrent();
        if (vertexArray != 0)
            glDeleteVertexArrays(1, &vertexArray);
        if (pipeline != 0)
            glDeleteProgramPipelines(1, &pipeline);
        if (framebuffer != 0)
            glDeleteFramebuffers(1, &framebuffer);
    }
};

BareDrawLoop::BareDrawLoop() = default;

BareDrawLoop::~BareDrawLoop()
{
    delete m_objects;
}

// Drops the previous frame's objects before anything else, so a false result leaves the loop empty
// and draw harmlessly idle.
bool BareDrawLoop::prepare(Device& device, const BareFrame& frame)
{
    delete m_objects;
    m_objects = nullptr;
    // A device of another kind gives null here and is refused.
    auto* gl = dynamic_cast<gl::GlDevice*>(&device);
    if (gl == nullptr || frame.vertex == nullptr || frame.pixel == nullptr || frame.transform == nullptr)
        return false;
    gl->makeCurrent();
    auto* made = new Objects;
    made->device = gl;
    // The resources named in the frame are used again by draw, so they have to live as long as the
    // loop draws.
    made->frame = frame;
    glCreateFramebuffers(1, &made->framebuffer);
    // A missing target leaves GL_NONE in its place, so the other keeps its position: with target 1
    // alone, the program's output 1 still goes to attachment 1.
    GLenum buffers[2] = {GL_NONE, GL_NONE};
    for (GLenum i = 0; i < 2; ++i) {
        if (frame.targets[i] == nullptr)
            continue;
        glNamedFramebufferTexture(made->framebuffer, GL_COLOR_ATTACHMENT0 + i, bareName(frame.targets[i]->resource()), 0);
        buffers[i] = GL_COLOR_ATTACHMENT0 + i;
    }
    if (frame.depth != nullptr)
        glNamedFramebufferTexture(made->framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, bareName(frame.depth->resource()), 0);
    glNamedFramebufferDrawBuffers(made->framebuffer, 2, buffers);
    if (glCheckNamedFramebufferStatus(made->framebuffer, GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        delete made;
        return false;
    }
    glCreateProgramPipelines(1, &made->pipeline);
    glUseProgramStages(made->pipeline, GL_VERTEX_SHADER_BIT, static_cast<gl::GlShader*>(frame.vertex)->program);
    glUseProgramStages(made->pipeline, GL_FRAGMENT_SHADER_BIT, static_cast<gl::GlShader*>(frame.pixel)->program);
    glCreateVertexArrays(1, &made->vertexArray);
    // Enabling is done once; the formats and the buffer are set for each draw.
    for (uint32_t i = 0; i < frame.attributeCount; ++i)
        glEnableVertexArrayAttrib(made->vertexArray, frame.attributes[i].location);
    m_objects = made;
    return true;
}

// The fixed state is the same for all items, so it is set once before the loop: clockwise fronts,
// back faces culled, depth tested and written, no blending.
void BareDrawLoop::draw(const std::vector<BareDraw>& draws)
{
    if (m_objects == nullptr)
        return;
    const BareFrame& frame = m_objects->frame;
    m_objects->device->makeCurrent();
    glFrontFace(GL_CW);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    glDisable(GL_BLEND);
    const GLuint transform = bareName(frame.transform);
    const GLuint vertexArray = m_objects->vertexArray;
    for (const BareDraw& draw : draws) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_objects->framebuffer);
        // A program set with glUseProgram takes precedence over a bound pipeline, so it has to be
        // cleared for the pipeline to be used.
        glUseProgram(0);
        glBindProgramPipeline(m_objects->pipeline);
        for (uint32_t i = 0; i < frame.attributeCount; ++i) {
            const BareFrame::Attribute& a = frame.attributes[i];
            glVertexArrayAttribFormat(vertexArray, a.location, GLint(a.components), GL_FLOAT, GL_FALSE, a.offset);
            glVertexArrayAttribBinding(vertexArray, a.location, 0);
        }
        glVertexArrayVertexBuffer(vertexArray, 0, bareName(draw.vertices), 0, GLsizei(draw.stride));
        glVertexArrayBindingDivisor(vertexArray, 0, 0);
        glVertexArrayElementBuffer(vertexArray, bareName(draw.indices));
        glBindVertexArray(vertexArray);
        // One buffer carries the transform of every draw. Invalidating it lets the driver hand out
        // fresh storage, so draws already queued keep their own 64 bytes without a wait.
        if (void* mapped = glMapNamedBufferRange(transform, 0, 64, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT)) {
            std::memcpy(mapped, draw.transform, 64);
            glUnmapNamedBuffer(transform);
        }
        // The points work out as 14 for the pass constants, 16 for the transform and 1 for the
        // pixel constants.
        glBindBufferBase(GL_UNIFORM_BUFFER, uniformPoint(kVertexStage, 0), bareName(frame.passConstants));
        glBindBufferBase(GL_UNIFORM_BUFFER, uniformPoint(kVertexStage, 2), transform);
        glBindBufferBase(GL_UNIFORM_BUFFER, uniformPoint(kPixelStage, 1), bareName(draw.pixelConstants));
        glBindTextureUnit(viewUnit(kPixelStage, 0), draw.texture != nullptr ? static_cast<gl::GlShaderView*>(draw.texture)->name : 0);
        glBindSampler(viewUnit(kPixelStage, 0),
                      draw.sampler != nullptr ? static_cast<gl::GlSamplerState*>(draw.sampler)->name : 0);
        glViewportIndexedf(0, 0.0f, 0.0f, float(frame.width), float(frame.height));
        // Indices are 16-bit and start at the beginning of the bound element buffer; the null
        // pointer is an offset of zero.
        glDrawElementsInstancedBaseVertexBaseInstance(GL_TRIANGLES, GLsizei(draw.indexCount), GL_UNSIGNED_SHORT, nullptr,
                                                      1, 0, 0);
        glGetError();
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBindVertexArray(0);
    glBindProgramPipeline(0);
    // The device's own bindings are not what it last set any more.
    m_objects->device->context().forgetState();
}

// Blocks until GL has carried out all the commands given so far. On a device of another kind it
// does nothing.
void finishDevice(Device& device)
{
    if (auto* gl = dynamic_cast<gl::GlDevice*>(&device)) {
        gl->makeCurrent();
        glFinish();
    }
}

} // namespace gfx
