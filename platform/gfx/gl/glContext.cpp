/*
 * Carries out clears, maps, updates, copies and resolves on GL storage or on staging memory. Each
 * operation takes the device lock and checks its arguments; those that reach GL make a context
 * current, wait for earlier writes to the storage, do the work and mark what they wrote. That wait
 * and mark pair, both given the context makeCurrent returned, keeps work from different contexts
 * in order. Clears and resolves go through short-lived framebuffers and reset the write masks,
 * after which the tracked pipeline state is forgotten.
 */
#include "platform/gfx/gl/glDevice.h"

#include <cstring>

namespace gfx::gl {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// The cast is unchecked: callers must know the resource is a texture, either from its view or from
// an isBuffer test.
GlTexture* glTexture(Resource* resource)
{
    return static_cast<GlTexture*>(resource);
}

// Logs each pair of text and format once for the life of the process. It has its own lock because
// the list is shared by all contexts.
void warnOnce(const char* what, Format format)
{
    static std::mutex lock;
    static std::vector<std::pair<std::string, Format>> told;
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& entry : told) {
        if (entry.first == what && entry.second == format)
            return;
    }
    told.emplace_back(what, format);
    log(LogLevel::Warning, "%s %s", what, formatName(format));
}

} // namespace

// Clears write whatever the pipeline left in the masks and the scissor; the next draw sets its
// state again.
void GlContext::openWriteMasks()
{
    glDisable(GL_SCISSOR_TEST);
    // clearTarget encodes sRGB colours itself, so conversion by GL would encode them twice.
    glDisable(GL_FRAMEBUFFER_SRGB);
    // Only draw buffer 0 is opened, which is the one the clears and the resolve write to.
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xff);
    forgetState();
}

// Clears layer by layer, with a temporary framebuffer for each. The colour arrives in linear
// light.
void GlContext::clearTarget(TargetView* view, const float colour[4])
{
    Guard guard(lock());
    if (!view)
        return;
    GlTexture* texture = glTexture(view->resource());
    const TargetViewDesc& v = view->desc();
    const FormatInfo& info = *formatInfo(v.format);
    const uint64_t context = m_device.makeCurrent();
    m_device.awaitWrites(texture->gl, context);
    openWriteMasks();
    float value[4] = {colour[0], colour[1], colour[2], colour[3]};
    // Only red, green and blue are encoded; alpha is linear in sRGB formats.
    if (info.srgb) {
        for (int i = 0; i < 3; ++i)
            value[i] = linearToSrgb(value[i]);
    }
    // A 3D texture is cleared over the view's slices, other kinds over all their array layers.
    // First slice 2 with count 3 clears 2, 3 and 4; an array of 6 clears 0 to 5.
    const uint32_t layers = texture->desc().kind == ResourceKind::Texture3D ? v.sliceCount : texture->desc().arraySize;
    const uint32_t first = texture->desc().kind == ResourceKind::Texture3D ? v.firstSlice : 0;
    for (uint32_t layer = first; layer < first + layers; ++layer) {
        const GLuint fbo = m_device.attachmentFramebuffer(*texture, v.mipSlice, layer, false);
        if (fbo) {
            // Integer targets need the unsigned clear call, as GL leaves the result undefined when
            // the value's type does not fit the buffer. Fractions are cut off, so 3.7 is written
            // as 3.
            if (info.integer) {
                const GLuint words[4] = {GLuint(value[0]), GLuint(value[1]), GLuint(value[2]), GLuint(value[3])};
                glClearNamedFramebufferuiv(fbo, GL_COLOR, 0, words);
            } else {
                glClearNamedFramebufferfv(fbo, GL_COLOR, 0, value);
            }
            glDeleteFramebuffers(1, &fbo);
            continue;
        }
        // A format the driver cannot render into is still cleared, texel by texel.
        warnOnce("cannot render into", v.format);
        // Sixteen bytes hold the largest texel, four 32-bit components. If the colour cannot be
        // encoded for this format, the other layers could not be either, so the loop ends.
        uint8_t texel[16];
        if (!encodeClearColour(v.format, colour, texel))
            break;
        const TextureDesc& d = texture->desc();
        // Volumes and arrays are addressed by layer in z; a single image has just z 0.
        const GLint z = d.kind == ResourceKind::Texture3D || d.arraySize > 1 ? GLint(layer) : 0;
        glClearTexSubImage(texture->gl.name, GLint(v.mipSlice), 0, 0, z, GLsizei(mipExtent(d.width, v.mipSlice)),
                           GLsizei(mipExtent(d.height, v.mipSlice)), 1, info.glFormat, info.glType, texel);
    }
    m_device.markWritten(texture->gl, context);
    m_device.checkErrors("clearTarget");
}

// Clears depth, stencil or both in array slice 0 of the view's mip level. Without either flag it
// returns before touching GL.
void GlContext::clearDepth(DepthView* view, uint32_t clearFlags, float depth, uint8_t stencil)
{
    Guard guard(lock());
    if (!view || !(clearFlags & (ClearFlag::Depth | ClearFlag::Stencil)))
        return;
    GlTexture* texture = glTexture(view->resource());
    const uint64_t context = m_device.makeCurrent();
    m_device.awaitWrites(texture->gl, context);
    openWriteMasks();
    const GLuint fbo = m_device.attachmentFramebuffer(*texture, view->desc().mipSlice, 0, true);
    // Nothing was written, so this leaves without marking the texture.
    if (!fbo) {
        log(LogLevel::Error, "cannot attach the depth texture");
        return;
    }
    // The stencil-only call reads a GLint through a pointer, so the byte is widened first.
    const GLint s = stencil;
    // When both are wanted one call writes them together, which suits packed depth-stencil
    // storage.
    if ((clearFlags & ClearFlag::Depth) && (clearFlags & ClearFlag::Stencil))
        glClearNamedFramebufferfi(fbo, GL_DEPTH_STENCIL, 0, depth, s);
    else if (clearFlags & ClearFlag::Depth)
        glClearNamedFramebufferfv(fbo, GL_DEPTH, 0, &depth);
    else
        glClearNamedFramebufferiv(fbo, GL_STENCIL, 0, &s);
    glDeleteFramebuffers(1, &fbo);
    m_device.markWritten(texture->gl, context);
    m_device.checkErrors("clearDepth");
}

// Takes one of three routes: staging resources hand out their CPU memory without any GL call,
// buffers are mapped by GL, and dynamic textures get a CPU copy that unmap uploads. Out is reset
// first, so a refused map does not leave an old pointer in it.
Result GlContext::map(Resource* resource, uint32_t subresource, MapKind kind, MappedSubresource& out)
{
    Guard guard(lock());
    out = MappedSubresource();
    const Result checked = checkMap(resource, subresource, kind);
    if (checked != Result::Ok)
        return checked;
    GlStorage& gl = storageOf(resource);
    if (usageOf(resource) == Usage::Staging) {
        out.data = gl.host.data(subresource);
        out.rowPitch = gl.host.rowPitch(subresource);
        out.depthPitch = gl.host.depthPitch(subresource);
        return Result::Ok;
    }
    const uint64_t context = m_device.makeCurrent();
    m_device.awaitWrites(gl, context);
    if (isBuffer(resource)) {
        // GL allows one mapping of a buffer at a time, and gl.mapped records it until unmap.
        if (gl.mapped) {
            log(LogLevel::Warning, "refused: map of a buffer that is mapped");
            return Result::InvalidCall;
        }
        // Discarding gives up the old contents so the driver need not wait for draws that use
        // them. Any other kind maps unsynchronised: GL does not wait either, and the caller must
        // not overwrite bytes that queued draws still read.
        const GLbitfield access = GL_MAP_WRITE_BIT |
                                  (kind == MapKind::WriteDiscard ? GL_MAP_INVALIDATE_BUFFER_BIT : GL_MAP_UNSYNCHRONIZED_BIT);
        const uint32_t size = asBuffer(resource)->desc().byteWidth;
        gl.mapped = glMapNamedBufferRange(gl.name, 0, size, access);
        m_device.checkErrors("map");
        if (!gl.mapped)
            return Result::Failed;
        out.data = gl.mapped;
        // A buffer is a single row, so both pitches are its whole size.
        out.rowPitch = out.depthPitch = size;
        return Result::Ok;
    }
    // Dynamic textures are written into CPU memory and uploaded at unmap.
    if (gl.host.empty())
        gl.host.allocate(asTexture(resource)->desc());
    out.data = gl.host.data(subresource);
    out.rowPitch = gl.host.rowPitch(subresource);
    out.depthPitch = gl.host.depthPitch(subresource);
    return Result::Ok;
}

// Finishes what map began. Staging memory needs nothing here, since it was handed out directly, so
// resources that are not dynamic return at once.
void GlContext::unmap(Resource* resource, uint32_t subresource)
{
    Guard guard(lock());
    if (!resource || usageOf(resource) != Usage::Dynamic)
        return;
    GlStorage& gl = storageOf(resource);
    const uint64_t context = m_device.makeCurrent();
    if (isBuffer(resource)) {
        // An unmap without a map is ignored, as is one for a texture whose CPU copy was never
        // allocated.
        if (!gl.mapped)
            return;
        glUnmapNamedBuffer(gl.name);
        gl.mapped = nullptr;
    } else {
        if (gl.host.empty() || subresource >= asTexture(resource)->subresourceCount())
            return;
        GlTexture* texture = glTexture(resource);
        const SubresourceExtent e = subresourceExtent(texture->desc(), subresource);
        // The whole subresource is uploaded, whatever part of it the caller wrote, because map
        // does not record the range.
        m_device.writeTexels(*texture, e.mip, e.slice, Box{0, 0, 0, e.width, e.height, e.depth},
                             gl.host.data(subresource), gl.host.rowPitch(subresource), gl.host.depthPitch(subresource));
    }
    m_device.markWritten(gl, context);
    m_device.checkErrors("unmap");
}

// Writes caller memory into the resource at once, without a map. checkUpdate fills b with the box
// to write, also when the caller gives none.
void GlContext::update(Resource* resource, uint32_t subresource, const Box* box, const void* data, uint32_t rowPitch,
                       uint32_t depthPitch)
{
    Guard guard(lock());
    Box b;
    if (!data || !checkUpdate(resource, subresource, box, b))
        return;
    GlStorage& gl = storageOf(resource);
    const uint64_t context = m_device.makeCurrent();
    m_device.awaitWrites(gl, context);
    if (isBuffer(resource)) {
        // For buffers left and right are byte offsets: 64 to 128 writes 64 bytes starting at 64.
        glNamedBufferSubData(gl.name, b.left, b.right - b.left, data);
    } else {
        const SubresourceExtent e = subresourceExtent(asTexture(resource)->desc(), subresource);
        m_device.writeTexels(*glTexture(resource), e.mip, e.slice, b, static_cast<const uint8_t*>(data), rowPitch,
                             depthPitch);
    }
    m_device.markWritten(gl, context);
    m_device.checkErrors("update");
}

// Copies the whole resource, each subresource to the same index at offset zero. The loop runs over
// the source's count, so it depends on checkCopy having accepted the pair.
void GlContext::copy(Resource* destination, Resource* source)
{
    Guard guard(lock());
    if (!checkCopy(destination, source))
        return;
    const uint64_t context = m_device.makeCurrent();
    if (isBuffer(source)) {
        CopyRegion region;
        checkCopyRegion(destination, 0, 0, 0, 0, source, 0, nullptr, region);
        copyResolved(destination, 0, source, 0, region, context);
        return;
    }
    for (uint32_t s = 0; s < asTexture(source)->subresourceCount(); ++s) {
        CopyRegion region;
        checkCopyRegion(destination, s, 0, 0, 0, source, s, nullptr, region);
        copyResolved(destination, s, source, s, region, context);
    }
}

void GlContext::copyRegion(Resource* destination, uint32_t destinationSubresource, uint32_t x, uint32_t y, uint32_t z,
                           Resource* source, uint32_t sourceSubresource, const Box* box)
{
    Guard guard(lock());
    CopyRegion region;
    if (!checkCopyRegion(destination, destinationSubresource, x, y, z, source, sourceSubresource, box, region))
        return;
    copyResolved(destination, destinationSubresource, source, sourceSubresource, region, m_device.makeCurrent());
}

// Does the copy for a region already checked. The caller holds the lock and has made the context
// current. Storage with a GL name is reached through GL and storage without one through its CPU
// memory, which gives four routes each for buffers and textures.
void GlContext::copyResolved(Resource* destination, uint32_t destinationSubresource, Resource* source,
                             uint32_t sourceSubresource, const CopyRegion& r, uint64_t context)
{
    GlStorage& to = storageOf(destination);
    GlStorage& from = storageOf(source);
    // Both sides are waited for: the source so that its latest contents are read, the destination
    // so that this write lands after earlier ones.
    m_device.awaitWrites(from, context);
    m_device.awaitWrites(to, context);
    if (isBuffer(source)) {
        const uint32_t size = r.width;
        // Offsets and size are in bytes. The CPU route uses memmove because source and destination
        // may be the same memory with overlapping ranges.
        if (from.name && to.name)
            glCopyNamedBufferSubData(from.name, to.name, r.source.left, r.x, size);
        else if (from.name)
            glGetNamedBufferSubData(from.name, r.source.left, size, to.host.data(0) + r.x);
        else if (to.name)
            glNamedBufferSubData(to.name, r.x, size, from.host.data(0) + r.source.left);
        else
            std::memmove(to.host.data(0) + r.x, from.host.data(0) + r.source.left, size);
        m_device.markWritten(to, context);
        m_device.checkErrors("copy");
        return;
    }
    GlTexture& s = *glTexture(source);
    GlTexture& d = *glTexture(destination);
    const FormatInfo& si = *formatInfo(s.desc().format);
    // Sizes for the CPU side, measured in the source's format. For 8 by 4 texels of four bytes a
    // row takes 32 bytes and a slice 32 x 4 = 128.
    const uint32_t sourceBytes = rowBytes(si, r.source.right - r.source.left);
    const uint32_t rows = elementsAcross(si, r.source.bottom - r.source.top);
    const uint32_t slices = r.source.back - r.source.front;
    // A slice of an array is addressed by its z in GL.
    auto glZ = [](const GlTexture& t, uint32_t slice, uint32_t z) {
        return t.desc().kind == ResourceKind::Texture3D ? z : slice;
    };
    auto glY = [](const GlTexture& t, uint32_t slice, uint32_t y) {
        return t.gl.target == GL_TEXTURE_1D_ARRAY ? slice : y;
    };
    if (from.name && to.name) {
        glCopyImageSubData(from.name, from.target, GLint(r.sourceMip), GLint(r.source.left),
                           GLint(glY(s, r.sourceSlice, r.source.top)), GLint(glZ(s, r.sourceSlice, r.source.front)),
                           to.name, to.target, GLint(r.destinationMip), GLint(r.x), GLint(glY(d, r.destinationSlice, r.y)),
                           GLint(glZ(d, r.destinationSlice, r.z)), GLsizei(r.source.right - r.source.left),
                           GLsizei(r.source.bottom - r.source.top), GLsizei(slices));
    } else if (from.name) {
        // The texels come back tightly packed, so the source pitches are the bare row and slice
        // sizes, while the staging side keeps its own pitches.
        const std::vector<uint8_t> texels = m_device.readTexels(s, r.sourceMip, r.sourceSlice, r.source);
        copyRows(to.host.at(destinationSubresource, r.x, r.y, r.z), to.host.rowPitch(destinationSubresource),
                 to.host.depthPitch(destinationSubresource), texels.data(), sourceBytes, sourceBytes * rows,
                 sourceBytes, rows, slices);
    } else if (to.name) {
        // The staging rows are uploaded as the destination's texels.
        const Box target{r.x, r.y, r.z, r.x + r.width, r.y + r.height, r.z + r.depth};
        // The staging pitches are passed along, as a row of the region is usually only part of a
        // staging row.
        m_device.writeTexels(d, r.destinationMip, r.destinationSlice, target,
                             from.host.at(sourceSubresource, r.source.left, r.source.top, r.source.front),
                             from.host.rowPitch(sourceSubresource), from.host.depthPitch(sourceSubresource));
    } else {
        // Both sides are in CPU memory and each is walked with its own pitches.
        copyRows(to.host.at(destinationSubresource, r.x, r.y, r.z), to.host.rowPitch(destinationSubresource),
                 to.host.depthPitch(destinationSubresource),
                 from.host.at(sourceSubresource, r.source.left, r.source.top, r.source.front),
                 from.host.rowPitch(sourceSubresource), from.host.depthPitch(sourceSubresource), sourceBytes, rows,
                 slices);
    }
    m_device.markWritten(to, context);
    m_device.checkErrors("copy");
}

// Resolves one multisampled subresource into another by a framebuffer blit. The format given
// decides between colour and depth-stencil and whether sRGB applies, not the formats of the
// textures.
void GlContext::resolve(Resource* destination, uint32_t destinationSubresource, Resource* source,
                        uint32_t sourceSubresource, Format format)
{
    Guard guard(lock());
    if (!checkResolve(destination, destinationSubresource, source, sourceSubresource, format))
        return;
    GlTexture& s = *glTexture(source);
    GlTexture& d = *glTexture(destination);
    const FormatInfo& info = *formatInfo(format);
    const uint64_t context = m_device.makeCurrent();
    m_device.awaitWrites(s.gl, context);
    m_device.awaitWrites(d.gl, context);
    const SubresourceExtent se = subresourceExtent(s.desc(), sourceSubresource);
    const SubresourceExtent de = subresourceExtent(d.desc(), destinationSubresource);
    const GLuint read = m_device.attachmentFramebuffer(s, se.mip, se.slice, info.depthStencil);
    const GLuint draw = m_device.attachmentFramebuffer(d, de.mip, de.slice, info.depthStencil);
    // Either framebuffer can be zero when its texture cannot be attached, and a blit needs both.
    if (read && draw) {
        // The scissor and the conversion setting apply to blits too. This has to come before sRGB
        // is enabled, because it turns sRGB off.
        openWriteMasks();
        // Colour samples are averaged (in linear light for sRGB); depth takes one sample per pixel.
        if (info.srgb)
            glEnable(GL_FRAMEBUFFER_SRGB);
        // Depth and stencil are resolved together. GL accepts only GL_NEAREST for them, and the
        // filter does not affect how colour samples are combined.
        const GLbitfield mask = info.depthStencil ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT;
        glBlitNamedFramebuffer(read, draw, 0, 0, GLint(se.width), GLint(se.height), 0, 0, GLint(de.width),
                               GLint(de.height), mask, GL_NEAREST);
        // Puts the setting back to what openWriteMasks left, so that conversion does not leak into
        // later work.
        glDisable(GL_FRAMEBUFFER_SRGB);
    } else {
        log(LogLevel::Error, "cannot resolve %s: a texture cannot be attached", formatName(format));
    }
    // Each is released on its own, so when just one could be made it is not leaked.
    if (read)
        glDeleteFramebuffers(1, &read);
    if (draw)
        glDeleteFramebuffers(1, &draw);
    m_device.markWritten(d.gl, context);
    m_device.checkErrors("resolve");
}

} // namespace gfx::gl
