/*
 * Creates buffers, textures and shader views, and moves texel data in and out of textures. Staging
 * resources live in host memory and have no GL object, while the others get immutable GL storage
 * that is marked as written by the creating context. Initial texture data goes through
 * writeTexels, which repacks it and converts depth words; readTexels does the reverse. Every GL
 * name made for a resource or view is handed to the share's destroyObjects when its owner dies.
 */
#include "platform/gfx/gl/glDevice.h"

#include <cstring>

namespace gfx::gl {

namespace {

GLenum textureTarget(const TextureDesc& d)
{
    switch (d.kind) {
    case ResourceKind::Texture1D: return d.arraySize > 1 ? GL_TEXTURE_1D_ARRAY : GL_TEXTURE_1D;
    case ResourceKind::Texture3D: return GL_TEXTURE_3D;
    default:
        if (d.sampleCount > 1)
            return d.arraySize > 1 ? GL_TEXTURE_2D_MULTISAMPLE_ARRAY : GL_TEXTURE_2D_MULTISAMPLE;
        // Cube textures count faces in arraySize: 6 is a single cube, and 12 is an array of two.
        if (d.miscFlags & Misc::TextureCube)
            return d.arraySize > 6 ? GL_TEXTURE_CUBE_MAP_ARRAY : GL_TEXTURE_CUBE_MAP;
        return d.arraySize > 1 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
    }
}

// GL addresses an array slice as a coordinate: y of 1D arrays, z of the others.
void sliceCoordinates(GLenum target, uint32_t slice, const Box& box, GLint& y, GLint& z, GLsizei& height, GLsizei& depth)
{
    // For slice 3 of a 2D array and a box from top 8 to bottom 24, the result is y 8, height 16, z
    // 3 and depth 1.
    y = GLint(box.top);
    z = GLint(box.front);
    height = GLsizei(box.bottom - box.top);
    depth = GLsizei(box.back - box.front);
    if (target == GL_TEXTURE_1D_ARRAY) {
        y = GLint(slice);
        // The slice takes the place of the row, so the box's own top and bottom are dropped.
        height = 1;
    } else if (target != GL_TEXTURE_3D && target != GL_TEXTURE_1D && target != GL_TEXTURE_2D &&
               target != GL_TEXTURE_2D_MULTISAMPLE) {
        // Cube maps come here too, with the face as z, because the direct state access calls treat
        // them as layered.
        z = GLint(slice);
        depth = 1;
    }
}

} // namespace

// Lets code that holds a plain Resource reach its GL side. The resource must not be null and must
// come from GlDevice, since the casts are unchecked.
GlStorage& storageOf(Resource* resource)
{
    if (isBuffer(resource))
        return static_cast<GlBuffer*>(resource)->gl;
    return static_cast<GlTexture*>(resource)->gl;
}

GlBuffer::GlBuffer(GlShare& share, const BufferDesc& desc) : Buffer(desc), m_share(&share) {}

GlBuffer::~GlBuffer()
{
    // A staging buffer has name 0 here, as no GL object was made for it.
    m_share->destroyObjects(0, gl.name, gl.fence);
}

GlTexture::GlTexture(GlShare& share, const TextureDesc& desc) : Texture(desc), m_share(&share) {}

GlTexture::~GlTexture()
{
    m_share->destroyObjects(gl.name, 0, gl.fence);
}

GlShaderView::GlShaderView(GlShare& share, Resource* resource, const ShaderViewDesc& desc, GLuint view)
    : ShaderView(resource, desc), name(view), m_share(&share)
{
}

GlShaderView::~GlShaderView()
{
    // Deletes the view's own name. The texture it looks into has a separate name and is released
    // by its own destructor.
    m_share->destroyObjects(name, 0, nullptr);
}

Result GlDevice::createBuffer(const BufferDesc& desc, const SubresourceData* initial, Ref<Buffer>& out)
{
    out.reset();
    const Result checked = checkBufferDesc(desc, initial);
    if (checked != Result::Ok)
        return checked;
    Ref<GlBuffer> buffer = Ref<GlBuffer>::adopt(new GlBuffer(*m_share, desc));
    const void* data = initial ? initial->data : nullptr;
    if (desc.usage == Usage::Staging) {
        // Staging buffers need no context, as their bytes are kept on the CPU side.
        buffer->gl.host.allocate(desc.byteWidth);
        if (data)
            std::memcpy(buffer->gl.host.data(0), data, desc.byteWidth);
    } else {
        const uint64_t context = makeCurrent();
        // Immutable storage fixes the allowed access at creation. Default buffers can be updated
        // with sub-data calls and dynamic ones can also be mapped for writing. Other usages get no
        // flags, so the CPU cannot change their contents after this point.
        GLbitfield flags = 0;
        if (desc.usage == Usage::Dynamic)
            flags = GL_MAP_WRITE_BIT | GL_DYNAMIC_STORAGE_BIT;
        else if (desc.usage == Usage::Default)
            flags = GL_DYNAMIC_STORAGE_BIT;
        glCreateBuffers(1, &buffer->gl.name);
        glNamedBufferStorage(buffer->gl.name, desc.byteWidth, data, flags);
        // Pairs with awaitWrites, which other code calls with its own context before using the
        // buffer.
        markWritten(buffer->gl, context);
        checkErrors("createBuffer");
    }
    out = buffer;
    return Result::Ok;
}

Result GlDevice::createTexture(const TextureDesc& given, const SubresourceData* initial, Ref<Texture>& out)
{
    out.reset();
    // Works on a copy because the sample count may be adjusted below. The texture stores the
    // adjusted description, so callers can read back a count other than the one they asked for.
    TextureDesc desc = given;
    const Result checked = checkTextureDesc(desc, initial);
    if (checked != Result::Ok)
        return checked;
    if (desc.sampleCount > 1)
        desc.sampleCount = fitSampleCount(desc.format, desc.sampleCount);
    const FormatInfo& info = *formatInfo(desc.format);
    Ref<GlTexture> texture = Ref<GlTexture>::adopt(new GlTexture(*m_share, desc));
    GlStorage& gl = texture->gl;
    if (desc.usage == Usage::Staging) {
        gl.host.allocate(desc);
        // The first entry decides whether there is initial data. If it has some, the array must
        // hold an entry for every subresource.
        if (initial && initial[0].data) {
            for (uint32_t s = 0; s < texture->subresourceCount(); ++s) {
                const SubresourceExtent e = subresourceExtent(desc, s);
                copyRows(gl.host.data(s), gl.host.rowPitch(s), gl.host.depthPitch(s),
                         static_cast<const uint8_t*>(initial[s].data), initial[s].rowPitch, initial[s].depthPitch,
                         rowBytes(info, e.width), elementsAcross(info, e.height), e.depth);
            }
        }
        out = texture;
        return Result::Ok;
    }
    const uint64_t context = makeCurrent();
    gl.target = textureTarget(desc);
    glCreateTextures(gl.target, 1, &gl.name);
    const GLsizei w = GLsizei(desc.width), h = GLsizei(desc.height), mips = GLsizei(desc.mipLevels);
    // Storage calls go by the number of dimensions, not by kind. A cube map takes the 2D form,
    // which allocates all six faces, and multisample textures have no mip levels to pass.
    switch (gl.target) {
    case GL_TEXTURE_1D: glTextureStorage1D(gl.name, mips, info.glInternal, w); break;
    case GL_TEXTURE_1D_ARRAY: glTextureStorage2D(gl.name, mips, info.glInternal, w, GLsizei(desc.arraySize)); break;
    case GL_TEXTURE_2D:
    case GL_TEXTURE_CUBE_MAP: glTextureStorage2D(gl.name, mips, info.glInternal, w, h); break;
    case GL_TEXTURE_2D_MULTISAMPLE:
        glTextureStorage2DMultisample(gl.name, GLsizei(desc.sampleCount), info.glInternal, w, h, GL_TRUE);
        break;
    case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
        glTextureStorage3DMultisample(gl.name, GLsizei(desc.sampleCount), info.glInternal, w, h,
                                      GLsizei(desc.arraySize), GL_TRUE);
        break;
    case GL_TEXTURE_3D: glTextureStorage3D(gl.name, mips, info.glInternal, w, h, GLsizei(desc.depth)); break;
    // Reached by 2D arrays and cube arrays. A cube array passes its number of faces, 12 for two
    // cubes, which is what GL expects as depth.
    default: glTextureStorage3D(gl.name, mips, info.glInternal, w, h, GLsizei(desc.arraySize)); break;
    }
    if (desc.sampleCount == 1) {
        // Sampling a combined format returns depth rather than stencil.
        if (info.depthStencil)
            glTextureParameteri(gl.name, GL_DEPTH_STENCIL_TEXTURE_MODE, GL_DEPTH_COMPONENT);
        // A zero first entry marks a format that needs no channel remapping.
        if (info.glSwizzle[0]) {
            const GLint swizzle[4] = {GLint(info.glSwizzle[0]), GLint(info.glSwizzle[1]), GLint(info.glSwizzle[2]),
                                      GLint(info.glSwizzle[3])};
            glTextureParameteriv(gl.name, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
        }
        glTextureParameteri(gl.name, GL_TEXTURE_MAX_LEVEL, GLint(desc.mipLevels - 1));
    }
    if (initial && initial[0].data) {
        for (uint32_t s = 0; s < texture->subresourceCount(); ++s) {
            const SubresourceExtent e = subresourceExtent(desc, s);
            writeTexels(*texture, e.mip, e.slice, Box{0, 0, 0, e.width, e.height, e.depth},
                        static_cast<const uint8_t*>(initial[s].data), initial[s].rowPitch, initial[s].depthPitch);
        }
    }
    markWritten(gl, context);
    checkErrors("createTexture");
    out = texture;
    return Result::Ok;
}

// Copies a box of caller data into one mip level and slice. The right context must already be
// current, and the caller does the markWritten. The box is in texels, while rows and bytes are
// counted in blocks for compressed formats.
void GlDevice::writeTexels(GlTexture& texture, uint32_t mip, uint32_t slice, const Box& box, const uint8_t* data,
                           uint32_t rowPitch, uint32_t depthPitch)
{
    const FormatInfo& info = *formatInfo(texture.desc().format);
    const uint32_t bytes = rowBytes(info, box.right - box.left);
    const uint32_t rows = elementsAcross(info, box.bottom - box.top);
    const uint32_t slices = box.back - box.front;
    // A box of 4 x 2 texels at 4 bytes each needs 16 x 2 x 1 = 32 bytes.
    std::vector<uint8_t> tight(size_t(bytes) * rows * slices);
    // Caller pitches may include padding, which the GL calls below are not told about, so the rows
    // are packed without gaps first. A row can then be any number of bytes long, so the unpack
    // alignment in force has to allow that.
    copyRows(tight.data(), bytes, bytes * rows, data, rowPitch, depthPitch, bytes, rows, slices);
    if (info.depthStencil) {
        // Depth texels are handled as 32-bit words and converted one by one in the private copy,
        // so the caller's data stays untouched. Going through memcpy avoids reading bytes through
        // a pointer of another type.
        for (size_t i = 0; i + 4 <= tight.size(); i += 4) {
            uint32_t word;
            std::memcpy(&word, &tight[i], 4);
            word = depthWordToGl(word);
            std::memcpy(&tight[i], &word, 4);
        }
    }
    const GlStorage& gl = texture.gl;
    GLint y, z;
    GLsizei height, depth;
    sliceCoordinates(gl.target, slice, box, y, z, height, depth);
    const GLint x = GLint(box.left);
    const GLsizei width = GLsizei(box.right - box.left);
    const bool compressed = info.blockSize > 1;
    const GLsizei size = GLsizei(tight.size());
    if (gl.target == GL_TEXTURE_1D) {
        glTextureSubImage1D(gl.name, GLint(mip), x, width, info.glFormat, info.glType, tight.data());
    } else if (gl.target == GL_TEXTURE_2D || gl.target == GL_TEXTURE_1D_ARRAY) {
        // Compressed blocks have their own upload call, which takes the internal format and total
        // byte size in place of a format and type.
        if (compressed)
            glCompressedTextureSubImage2D(gl.name, GLint(mip), x, y, width, height, info.glInternal, size, tight.data());
        else
            glTextureSubImage2D(gl.name, GLint(mip), x, y, width, height, info.glFormat, info.glType, tight.data());
    } else if (compressed) {
        glCompressedTextureSubImage3D(gl.name, GLint(mip), x, y, z, width, height, depth, info.glInternal, size,
                                      tight.data());
    } else {
        glTextureSubImage3D(gl.name, GLint(mip), x, y, z, width, height, depth, info.glFormat, info.glType,
                            tight.data());
    }
}

// Returns the box with no padding between rows or slices, so a caller copying it out uses the row
// size as its pitch. The read makes the CPU wait for pending GPU work on the texture in this
// context.
std::vector<uint8_t> GlDevice::readTexels(GlTexture& texture, uint32_t mip, uint32_t slice, const Box& box)
{
    const FormatInfo& info = *formatInfo(texture.desc().format);
    const uint32_t bytes = rowBytes(info, box.right - box.left);
    const uint32_t rows = elementsAcross(info, box.bottom - box.top);
    std::vector<uint8_t> tight(size_t(bytes) * rows * (box.back - box.front));
    const GlStorage& gl = texture.gl;
    GLint y, z;
    GLsizei height, depth;
    sliceCoordinates(gl.target, slice, box, y, z, height, depth);
    const GLsizei width = GLsizei(box.right - box.left);
    // One call serves all targets, because sliceCoordinates has already turned the slice into y or
    // z. For a 1D texture the box must span one row and one depth slice.
    if (info.blockSize > 1)
        glGetCompressedTextureSubImage(gl.name, GLint(mip), GLint(box.left), y, z, width, height, depth,
                                       GLsizei(tight.size()), tight.data());
    else
        glGetTextureSubImage(gl.name, GLint(mip), GLint(box.left), y, z, width, height, depth, info.glFormat,
                             info.glType, GLsizei(tight.size()), tight.data());
    // Undoes the conversion made in writeTexels, so callers see the same word layout in both
    // directions.
    if (info.depthStencil) {
        for (size_t i = 0; i + 4 <= tight.size(); i += 4) {
            uint32_t word;
            std::memcpy(&word, &tight[i], 4);
            word = depthWordFromGl(word);
            std::memcpy(&tight[i], &word, 4);
        }
    }
    return tight;
}

// Wraps one mip level and layer in a temporary framebuffer. The caller owns the result and must
// delete it on the same context, since framebuffers are not shared. A return of 0 means the image
// cannot be attached, and nothing is left to delete.
GLuint GlDevice::attachmentFramebuffer(GlTexture& texture, uint32_t mip, uint32_t layer, bool depth)
{
    GLuint fbo = 0;
    glCreateFramebuffers(1, &fbo);
    const GLenum attachment = depth ? GL_DEPTH_STENCIL_ATTACHMENT : GL_COLOR_ATTACHMENT0;
    const GLenum target = texture.gl.target;
    if (target == GL_TEXTURE_2D || target == GL_TEXTURE_2D_MULTISAMPLE || target == GL_TEXTURE_1D)
        glNamedFramebufferTexture(fbo, attachment, texture.gl.name, GLint(mip));
    else
        glNamedFramebufferTextureLayer(fbo, attachment, texture.gl.name, GLint(mip), GLint(layer));
    if (!depth) {
        glNamedFramebufferDrawBuffer(fbo, GL_COLOR_ATTACHMENT0);
        glNamedFramebufferReadBuffer(fbo, GL_COLOR_ATTACHMENT0);
    }
    if (glCheckNamedFramebufferStatus(fbo, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        glDeleteFramebuffers(1, &fbo);
        return 0;
    }
    return fbo;
}

namespace {

// The target must be one GL accepts as a view of the texture's own target, so the array form is
// chosen from the texture's size rather than from the view kind.
GLenum viewTarget(ViewKind kind, const TextureDesc& d)
{
    switch (kind) {
    case ViewKind::Texture1D: return d.arraySize > 1 ? GL_TEXTURE_1D_ARRAY : GL_TEXTURE_1D;
    case ViewKind::Texture2DMS: return GL_TEXTURE_2D_MULTISAMPLE;
    case ViewKind::Texture3D: return GL_TEXTURE_3D;
    case ViewKind::TextureCube: return GL_TEXTURE_CUBE_MAP;
    case ViewKind::Texture2D: return d.arraySize > 1 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
    }
    return GL_TEXTURE_2D;
}

} // namespace

Result GlDevice::createShaderView(Resource* resource, const ShaderViewDesc* desc, Ref<ShaderView>& out)
{
    out.reset();
    ShaderViewDesc resolved;
    // Fills in resolved, which is used from here on in place of the caller's desc. The check must
    // turn away anything that is not a GL texture, because the cast below relies on it.
    const Result checked = checkShaderView(resource, desc, resolved);
    if (checked != Result::Ok)
        return checked;
    auto* texture = static_cast<GlTexture*>(resource);
    const FormatInfo& info = *formatInfo(resolved.format);
    const uint64_t context = makeCurrent();
    // The view reads storage another context may have filled, so that is waited for first.
    awaitWrites(texture->gl, context);
    GLuint view = 0;
    // glTextureView wants a name that has no target yet. glCreateTextures would give it one, and
    // the call would fail.
    glGenTextures(1, &view);
    const TextureDesc& d = texture->desc();
    const GLenum target = viewTarget(resolved.kind, d);
    const bool ms = resolved.kind == ViewKind::Texture2DMS;
    // Levels are renumbered from the view's start: with mostDetailedMip 2 and three levels, level
    // 0 of the view is level 2 of the texture. All array layers are included.
    glTextureView(view, target, texture->gl.name, info.glInternal, ms ? 0 : resolved.mostDetailedMip,
                  ms ? 1 : resolved.mipLevels, 0, d.arraySize);
    // A view has its own texture parameters and does not take over those set in createTexture, so
    // depth mode and swizzle are set again.
    if (!ms && info.depthStencil)
        glTextureParameteri(view, GL_DEPTH_STENCIL_TEXTURE_MODE, GL_DEPTH_COMPONENT);
    if (!ms && info.glSwizzle[0]) {
        const GLint swizzle[4] = {GLint(info.glSwizzle[0]), GLint(info.glSwizzle[1]), GLint(info.glSwizzle[2]),
                                  GLint(info.glSwizzle[3])};
        glTextureParameteriv(view, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }
    checkErrors("createShaderView");
    out = Ref<ShaderView>::adopt(new GlShaderView(*m_share, resource, resolved, view));
    return Result::Ok;
}

Result GlDevice::createTargetView(Resource* resource, const TargetViewDesc* desc, Ref<TargetView>& out)
{
    // Target and depth views need no GL object, because bindTargets attaches the underlying
    // texture directly from the view's description.
    return makeTargetView(resource, desc, out);
}

Result GlDevice::createDepthView(Resource* resource, const DepthViewDesc* desc, Ref<DepthView>& out)
{
    return makeDepthView(resource, desc, out);
}

} // namespace gfx::gl
