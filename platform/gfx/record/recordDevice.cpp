/*
 * Creates the record device's resources, views, shaders and state objects. The creation calls that
 * can be refused follow one path: a check or maker function decides the Result, count() tallies
 * the call and any refusal, and only an accepted call yields an object in out. Buffers and
 * textures own their bytes in system memory, which are filled from the initial data here and
 * reached afterwards through memoryOf. The counters are the state these calls share, guarded by a
 * lock held just for the increment.
 */
#include "platform/gfx/record/recordDevice.h"

#include "platform/gfx/gfxShaderObject.h"
#include "platform/gfx/gfxStates.h"

#include <cstring>

namespace gfx::record {

// The casts are unchecked: a resource that isBuffer does not accept is taken to be a
// RecordTexture. The pointer must therefore come from a record device. The reference points into
// the resource and is valid only as long as the resource lives.
HostImage& memoryOf(Resource* resource)
{
    if (isBuffer(resource))
        return static_cast<RecordBuffer*>(resource)->memory;
    return static_cast<RecordTexture*>(resource)->memory;
}

// The pointer to member lets one function serve every counter. A refused call raises two numbers:
// two createBuffer calls of which one fails leave createBuffer at 2 and refused at 1. Both change
// under one lock, so increments from several threads are not lost.
void RecordDevice::count(uint64_t RecordStats::*kind, bool refused)
{
    std::lock_guard<std::mutex> guard(m_statsLock);
    ++(m_stats.*kind);
    if (refused)
        ++m_stats.refused;
}

Result RecordDevice::createBuffer(const BufferDesc& desc, const SubresourceData* initial, Ref<Buffer>& out)
{
    // Cleared before the check, so a refused call leaves out empty instead of still holding an
    // earlier buffer.
    out.reset();
    const Result checked = checkBufferDesc(desc, initial);
    count(&RecordStats::createBuffer, checked != Result::Ok);
    if (checked != Result::Ok)
        return checked;
    auto* buffer = new RecordBuffer(desc);
    // Copies byteWidth bytes and ignores the pitches in initial, so the caller's data must be at
    // least that long.
    if (initial && initial->data)
        std::memcpy(buffer->memory.data(0), initial->data, desc.byteWidth);
    out = Ref<Buffer>::adopt(buffer);
    return Result::Ok;
}

Result RecordDevice::createTexture(const TextureDesc& given, const SubresourceData* initial, Ref<Texture>& out)
{
    out.reset();
    // The check works on a copy, so the caller's description stays as given, while the texture and
    // the copy loop below both use the checked one.
    TextureDesc desc = given;
    const Result checked = checkTextureDesc(desc, initial);
    count(&RecordStats::createTexture, checked != Result::Ok);
    if (checked != Result::Ok)
        return checked;
    auto* texture = new RecordTexture(desc);
    // Only the first entry's pointer decides whether there is initial data. The loop then reads
    // initial[s] for each subresource, so the array must have subresourceCount() entries.
    if (initial && initial[0].data) {
        // formatInfo gives null for a format it does not know; the dereference relies on
        // checkTextureDesc having accepted the format.
        const FormatInfo& info = *formatInfo(desc.format);
        for (uint32_t s = 0; s < texture->subresourceCount(); ++s) {
            const SubresourceExtent e = subresourceExtent(desc, s);
            // The stored image and the caller's data each bring their own pitches, since their
            // rows may be padded differently.
            copyRows(texture->memory.data(s), texture->memory.rowPitch(s), texture->memory.depthPitch(s),
                     static_cast<const uint8_t*>(initial[s].data), initial[s].rowPitch, initial[s].depthPitch,
                     rowBytes(info, e.width), elementsAcross(info, e.height), e.depth);
        }
    }
    out = Ref<Texture>::adopt(texture);
    return Result::Ok;
}

Result RecordDevice::createShaderView(Resource* resource, const ShaderViewDesc* desc, Ref<ShaderView>& out)
{
    out.reset();
    ShaderViewDesc resolved;
    const Result checked = checkShaderView(resource, desc, resolved);
    count(&RecordStats::createShaderView, checked != Result::Ok);
    // The view is built from resolved, which the check fills in, and not from desc, which is a
    // pointer and may be null.
    if (checked == Result::Ok)
        out = Ref<ShaderView>::adopt(new ShaderView(resource, resolved));
    return checked;
}

Result RecordDevice::createTargetView(Resource* resource, const TargetViewDesc* desc, Ref<TargetView>& out)
{
    // The maker does both the check and the construction and handles out itself; what is left to
    // do here is the counting.
    const Result made = makeTargetView(resource, desc, out);
    count(&RecordStats::createTargetView, made != Result::Ok);
    return made;
}

Result RecordDevice::createDepthView(Resource* resource, const DepthViewDesc* desc, Ref<DepthView>& out)
{
    const Result made = makeDepthView(resource, desc, out);
    count(&RecordStats::createDepthView, made != Result::Ok);
    return made;
}

// An unknown format gives an empty list, a format that is neither renderable nor depth-stencil
// gives just 1, and the others give the same fixed four counts whatever the feature level.
std::vector<uint32_t> RecordDevice::sampleCounts(Format format)
{
    const FormatInfo* info = formatInfo(format);
    if (!info)
        return {};
    if (!info->renderable && !info->depthStencil)
        return {1};
    return {1, 2, 4, 8};
}

Result RecordDevice::createShader(ShaderStage stage, const void* bytes, size_t size, Ref<Shader>& out)
{
    out.reset();
    ShaderObject object;
    const Result read = readShaderObject(stage, bytes, size, object);
    count(&RecordStats::createShader, read != Result::Ok);
    if (read == Result::Ok)
        out = Ref<Shader>::adopt(new Shader(stage, object.name, std::move(object.interface)));
    return read;
}

Result RecordDevice::createGeometryShaderWithStreamOutput(const void* bytes, size_t size,
                                                          const StreamOutputEntry* entries, uint32_t entryCount,
                                                          const uint32_t* strides, uint32_t strideCount,
                                                          uint32_t rasterizedStream, Ref<Shader>& out)
{
    out.reset();
    ShaderObject object;
    std::vector<std::string> varyings;
    const Result made = readStreamOutputObject(bytes, size, entries, entryCount, strides, strideCount,
                                               rasterizedStream, object, varyings);
    // Shares the createShader counter, so that number covers both ways of making a shader.
    count(&RecordStats::createShader, made != Result::Ok);
    if (made == Result::Ok)
        out = Ref<Shader>::adopt(new Shader(ShaderStage::Geometry, object.name, std::move(object.interface)));
    return made;
}

Result RecordDevice::createInputLayout(const InputElementDesc* elements, uint32_t count, const void* vertexBytes,
                                       size_t vertexSize, Ref<InputLayout>& out)
{
    const Result made = makeInputLayout(elements, count, vertexBytes, vertexSize, out);
    // The parameter count hides the member function of the same name, hence the explicit this.
    this->count(&RecordStats::createInputLayout, made != Result::Ok);
    return made;
}

Result RecordDevice::createRasterizerState(const RasterizerDesc& desc, Ref<RasterizerState>& out)
{
    const Result made = makeRasterizerState(desc, out);
    // Rasterizer, blend, depth-stencil and sampler states all add to createState; the statistics
    // do not tell them apart.
    count(&RecordStats::createState, made != Result::Ok);
    return made;
}

Result RecordDevice::createBlendState(const BlendDesc& desc, Ref<BlendState>& out)
{
    const Result made = makeBlendState(desc, out);
    count(&RecordStats::createState, made != Result::Ok);
    return made;
}

Result RecordDevice::createDepthStencilState(const DepthStencilDesc& desc, Ref<DepthStencilState>& out)
{
    const Result made = makeDepthStencilState(desc, out);
    count(&RecordStats::createState, made != Result::Ok);
    return made;
}

Result RecordDevice::createSamplerState(const SamplerDesc& desc, Ref<SamplerState>& out)
{
    out.reset();
    const Result checked = checkSamplerDesc(desc);
    count(&RecordStats::createState, checked != Result::Ok);
    if (checked == Result::Ok)
        out = Ref<SamplerState>::adopt(new SamplerState(desc));
    return checked;
}

// Has no description to check, so it cannot be refused and the count is always of a success.
Result RecordDevice::createPredicate(Ref<Predicate>& out)
{
    count(&RecordStats::createPredicate);
    out = Ref<Predicate>::adopt(new Predicate());
    return Result::Ok;
}

Result createRecordDevice(FeatureLevel level, Ref<Device>& device)
{
    device = Ref<Device>::adopt(new RecordDevice(level));
    return Result::Ok;
}

} // namespace gfx::record
