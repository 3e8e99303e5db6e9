/*
 * Checks descriptions, views, maps, copies, updates and resolves, and fills in what the caller
 * left open: mip counts, view formats and ranges, or a whole subresource where no box is given. A
 * failed check logs a warning through refuse and yields InvalidArg or false. Output structures may
 * then be partly filled, so they count only after success. Within a check the order matters,
 * because later steps dereference pointers, look up formats and subtract sizes that earlier steps
 * have tested.
 */
#include "platform/gfx/gfxRules.h"

#include <algorithm>

namespace gfx {

namespace {

// Logs and yields the failure code in one expression, so a check can end with a single return;
// refused does the same for the checks that return bool.
Result refuse(const char* what)
{
    log(LogLevel::Warning, "refused: %s", what);
    return Result::InvalidArg;
}

// The caller passes why as null: the verdict is read from it at the end, and it stays null when no
// rule is broken. The rules of each usage are tried in order and the first one broken supplies the
// message.
bool usageAllows(Usage usage, uint32_t bind, uint32_t cpu, bool hasData, const char*& why)
{
    switch (usage) {
    case Usage::Default:
        if (cpu)
            why = "default usage with CPU access";
        break;
    case Usage::Immutable:
        if (cpu)
            why = "immutable usage with CPU access";
        else if (!hasData)
            why = "immutable usage without initial data";
        else if (bind & (Bind::RenderTarget | Bind::DepthStencil | Bind::StreamOutput))
            why = "immutable usage bound as output";
        break;
    case Usage::Dynamic:
        // Compared for equality, not as a bit test, so read and write together are refused as well
        // as no access at all.
        if (cpu != CpuAccess::Write)
            why = "dynamic usage without CPU write alone";
        else if (bind & (Bind::RenderTarget | Bind::DepthStencil | Bind::StreamOutput))
            why = "dynamic usage bound as output";
        break;
    case Usage::Staging:
        if (bind)
            why = "staging usage with bindings";
        else if (!cpu)
            why = "staging usage without CPU access";
        break;
    }
    return why == nullptr;
}

} // namespace

// Needs a resource that is not null: both casts give null for a null one, and the texture branch
// would then dereference it. The two getters below have the same precondition.
Usage usageOf(const Resource* resource)
{
    if (const Buffer* b = asBuffer(resource))
        return b->desc().usage;
    return asTexture(resource)->desc().usage;
}

uint32_t cpuAccessOf(const Resource* resource)
{
    if (const Buffer* b = asBuffer(resource))
        return b->desc().cpuAccess;
    return asTexture(resource)->desc().cpuAccess;
}

uint32_t bindFlagsOf(const Resource* resource)
{
    if (const Buffer* b = asBuffer(resource))
        return b->desc().bindFlags;
    return asTexture(resource)->desc().bindFlags;
}

SubresourceExtent subresourceExtent(const TextureDesc& desc, uint32_t subresource)
{
    SubresourceExtent e;
    // A description whose mip count is still 0 is treated as having one mip, which keeps the
    // divisions below from dividing by zero.
    const uint32_t mips = std::max(desc.mipLevels, 1u);
    // Mips vary fastest within a slice: with 4 mips, subresource 6 is mip 2 of slice 1.
    e.mip = subresource % mips;
    e.slice = subresource / mips;
    e.width = mipExtent(desc.width, e.mip);
    // Dimensions the kind does not have stay at 1 whatever the description holds, so callers can
    // use width, height and depth alike for every kind.
    e.height = desc.kind == ResourceKind::Texture1D ? 1 : mipExtent(desc.height, e.mip);
    e.depth = desc.kind == ResourceKind::Texture3D ? mipExtent(desc.depth, e.mip) : 1;
    return e;
}

Result checkBufferDesc(const BufferDesc& desc, const SubresourceData* initial)
{
    const char* why = nullptr;
    if (desc.byteWidth == 0)
        return refuse("buffer of 0 bytes");
    // A null pointer inside the initial data counts as no data, so an immutable buffer is refused
    // in that case too.
    if (!usageAllows(desc.usage, desc.bindFlags, desc.cpuAccess, initial && initial->data, why))
        return refuse(why);
    // A constant buffer must carry that one binding alone: 32 bytes pass, 20 bytes are refused,
    // and so is a constant buffer that is also a vertex buffer.
    if ((desc.bindFlags & Bind::ConstantBuffer) && (desc.byteWidth % 16 || desc.bindFlags != Bind::ConstantBuffer))
        return refuse("constant buffer not a multiple of 16 bytes or with other bindings");
    if (desc.bindFlags & (Bind::RenderTarget | Bind::DepthStencil))
        return refuse("buffer bound as render target or depth");
    return Result::Ok;
}

// Changes desc in place, so the resource has to be created from the description as it stands after
// the call. Unused dimensions are normalized first, then sizes and mips are checked, and bindings
// last.
Result checkTextureDesc(TextureDesc& desc, const SubresourceData* initial)
{
    const FormatInfo* info = formatInfo(desc.format);
    if (!info)
        return refuse("texture of an unknown format");
    if (desc.kind == ResourceKind::Buffer)
        return refuse("texture of buffer kind");
    // Done before the range test, so a 1D texture whose height was left at 0 is not refused for
    // it.
    if (desc.kind == ResourceKind::Texture1D)
        desc.height = 1;
    // Only 3D textures keep a depth, and they have no array slices, so one of the two fields is
    // forced to 1.
    if (desc.kind != ResourceKind::Texture3D)
        desc.depth = 1;
    else
        desc.arraySize = 1;
    if (desc.width == 0 || desc.height == 0 || desc.depth == 0 || desc.arraySize == 0 || desc.width > 16384 ||
        desc.height > 16384 || desc.depth > 2048 || desc.arraySize > 2048)
        return refuse("texture size out of range");
    // Computed after normalization, so a stray depth or height cannot lengthen the chain.
    const uint32_t full = fullMipCount(desc.width, desc.height, desc.depth);
    if (desc.mipLevels == 0)
        desc.mipLevels = full;
    if (desc.mipLevels > full)
        return refuse("more mips than the size allows");
    // Only the top level has to be whole blocks. A 12x12 texture passes although its mip 1 is 6
    // texels wide; blockAligned and checkCopyRegion allow for such partial blocks.
    if (info->blockSize > 1 && (desc.width % 4 || desc.height % 4))
        return refuse("block-compressed texture whose size is not a multiple of 4");
    const char* why = nullptr;
    if (!usageAllows(desc.usage, desc.bindFlags, desc.cpuAccess, initial && initial[0].data, why))
        return refuse(why);
    if (desc.sampleCount == 0 || desc.sampleCount > 32)
        return refuse("sample count out of range");
    // Tested after mipLevels was resolved, so a multisampled texture that asked for 0 mips passes
    // only if its full chain is a single level.
    if (desc.sampleCount > 1 && (desc.kind != ResourceKind::Texture2D || desc.mipLevels != 1 ||
                                 desc.usage != Usage::Default || desc.cpuAccess))
        return refuse("multisampled texture that is not a default 2D texture of one mip");
    if ((desc.bindFlags & (Bind::RenderTarget | Bind::DepthStencil)) && info->blockSize > 1)
        return refuse("block-compressed texture bound as output");
    if ((desc.bindFlags & Bind::DepthStencil) && !info->depthStencil)
        return refuse("depth binding of a colour format");
    if ((desc.bindFlags & Bind::RenderTarget) && info->depthStencil)
        return refuse("render-target binding of a depth format");
    // The depth view must be D24_UNORM_S8_UINT while the shader view needs another format, and
    // viewFormatFits lets a view differ from its texture only when the texture is typeless.
    if ((desc.bindFlags & Bind::DepthStencil) && (desc.bindFlags & Bind::ShaderResource) && !info->typeless)
        return refuse("depth texture sampled without a typeless format");
    if ((desc.bindFlags & (Bind::VertexBuffer | Bind::IndexBuffer | Bind::ConstantBuffer | Bind::StreamOutput)))
        return refuse("texture with buffer bindings");
    // Any multiple of 6 slices passes, such as 12; an array size of 0 was already refused above.
    if ((desc.miscFlags & Misc::TextureCube) &&
        (desc.kind != ResourceKind::Texture2D || desc.arraySize % 6 || desc.width != desc.height))
        return refuse("cube texture that is not square 2D with 6 slices");
    return Result::Ok;
}

namespace {

// An equal format passes at once, even a typeless one, so a caller that needs a concrete format
// must test that itself. Otherwise the texture must be typeless and the view a typed format of the
// same family; one typed format never fits another.
bool viewFormatFits(Format resource, Format view)
{
    if (view == resource)
        return true;
    const FormatInfo* r = formatInfo(resource);
    const FormatInfo* v = formatInfo(view);
    return r && v && r->typeless && !v->typeless && r->family == v->family;
}

// The view kind used when the caller gives no description. Sample count is looked at before the
// cube flag, so a multisampled texture gets the multisampled kind.
ViewKind naturalViewKind(const TextureDesc& d)
{
    switch (d.kind) {
    case ResourceKind::Texture1D: return ViewKind::Texture1D;
    case ResourceKind::Texture3D: return ViewKind::Texture3D;
    default:
        if (d.sampleCount > 1)
            return ViewKind::Texture2DMS;
        return (d.miscFlags & Misc::TextureCube) ? ViewKind::TextureCube : ViewKind::Texture2D;
    }
}

// A cube texture also accepts a plain 2D view, since only the sample count is tested there, while
// a cube view needs the cube flag.
bool viewKindFits(const TextureDesc& d, ViewKind kind)
{
    switch (kind) {
    case ViewKind::Texture1D: return d.kind == ResourceKind::Texture1D;
    case ViewKind::Texture3D: return d.kind == ResourceKind::Texture3D;
    case ViewKind::Texture2DMS: return d.kind == ResourceKind::Texture2D && d.sampleCount > 1;
    case ViewKind::TextureCube: return d.kind == ResourceKind::Texture2D && (d.miscFlags & Misc::TextureCube);
    case ViewKind::Texture2D: return d.kind == ResourceKind::Texture2D && d.sampleCount == 1;
    }
    return false;
}

} // namespace

// Works on resolved throughout: a copy of the given description, or defaults taken from the
// texture. Both paths then pass the same tests, so defaults can be refused too.
Result checkShaderView(Resource* resource, const ShaderViewDesc* given, ShaderViewDesc& resolved)
{
    const Texture* t = asTexture(resource);
    if (!t)
        return refuse("shader view of no texture");
    const TextureDesc& d = t->desc();
    if (!(d.bindFlags & Bind::ShaderResource))
        return refuse("shader view of a texture without shader-resource binding");
    if (given) {
        resolved = *given;
    } else {
        resolved = ShaderViewDesc();
        resolved.format = d.format;
        resolved.kind = naturalViewKind(d);
    }
    // An unknown format stands for the texture's own.
    if (resolved.format == Format::Unknown)
        resolved.format = d.format;
    // A typeless texture therefore needs a description that names a typed format, because its own
    // format, used as the default, is refused here.
    if (!viewFormatFits(d.format, resolved.format) || formatInfo(resolved.format)->typeless)
        return refuse("shader view format does not fit the texture");
    // Among formats marked as depth-stencil, R24_UNORM_X8_TYPELESS is the single one a shader view
    // may use.
    if (formatInfo(resolved.format)->depthStencil && resolved.format != Format::R24_UNORM_X8_TYPELESS)
        return refuse("shader view of a depth texture other than R24_UNORM_X8");
    if (!viewKindFits(d, resolved.kind))
        return refuse("shader view kind does not fit the texture");
    if (resolved.mostDetailedMip >= d.mipLevels)
        return refuse("shader view's first mip out of range");
    // Cannot wrap, because the first mip was just found to be below the mip count.
    const uint32_t left = d.mipLevels - resolved.mostDetailedMip;
    // The all-ones value asks for the remaining mips: with 10 mips and a first mip of 3 it becomes
    // 7, and an explicit 8 would be refused below.
    if (resolved.mipLevels == 0xffffffff)
        resolved.mipLevels = left;
    if (resolved.mipLevels == 0 || resolved.mipLevels > left)
        return refuse("shader view's mip count out of range");
    return Result::Ok;
}

Result checkTargetView(Resource* resource, const TargetViewDesc* given, TargetViewDesc& resolved)
{
    const Texture* t = asTexture(resource);
    if (!t)
        return refuse("target view of no texture");
    const TextureDesc& d = t->desc();
    if (!(d.bindFlags & Bind::RenderTarget))
        return refuse("target view of a texture without render-target binding");
    if (given) {
        resolved = *given;
    } else {
        resolved = TargetViewDesc();
        resolved.format = d.format;
        resolved.kind = naturalViewKind(d);
        // A cube kind is refused for targets further down, so the default for a cube texture falls
        // back to the 2D kind, which viewKindFits accepts for it.
        if (resolved.kind == ViewKind::TextureCube)
            resolved.kind = ViewKind::Texture2D;
    }
    if (resolved.format == Format::Unknown)
        resolved.format = d.format;
    // The renderable test looks up the resolved format, not the texture's, so a typeless texture
    // can be a target through a typed view.
    if (!viewFormatFits(d.format, resolved.format) || !formatInfo(resolved.format)->renderable)
        return refuse("target view format does not fit the texture or cannot be rendered");
    if (resolved.kind == ViewKind::TextureCube || resolved.kind == ViewKind::Texture1D ||
        !viewKindFits(d, resolved.kind))
        return refuse("target view kind does not fit the texture");
    if (resolved.mipSlice >= d.mipLevels)
        return refuse("target view's mip out of range");
    // The slices of a 3D texture shrink with the mip: a depth of 16 leaves 4 slices at mip 2. This
    // relies on the mip having been checked just above.
    const uint32_t slices = d.kind == ResourceKind::Texture3D ? mipExtent(d.depth, resolved.mipSlice) : 1;
    // For other kinds the caller's slice range is overwritten rather than checked, so the view
    // covers slice 0 alone.
    if (resolved.kind != ViewKind::Texture3D) {
        resolved.firstSlice = 0;
        resolved.sliceCount = 1;
    }
    if (resolved.firstSlice >= slices)
        return refuse("target view's first slice out of range");
    if (resolved.sliceCount == 0xffffffff)
        resolved.sliceCount = slices - resolved.firstSlice;
    // Compared with the remainder instead of adding first and count, since that sum could wrap
    // around for a large count.
    if (resolved.sliceCount == 0 || resolved.sliceCount > slices - resolved.firstSlice)
        return refuse("target view's slice count out of range");
    return Result::Ok;
}

Result checkDepthView(Resource* resource, const DepthViewDesc* given, DepthViewDesc& resolved)
{
    const Texture* t = asTexture(resource);
    if (!t)
        return refuse("depth view of no texture");
    const TextureDesc& d = t->desc();
    if (!(d.bindFlags & Bind::DepthStencil))
        return refuse("depth view of a texture without depth binding");
    if (given) {
        resolved = *given;
    } else {
        resolved = DepthViewDesc();
        resolved.format = d.format;
        resolved.kind = naturalViewKind(d);
    }
    if (resolved.format == Format::Unknown)
        resolved.format = d.format;
    // A typeless depth texture needs a description that names this format, since the default would
    // be the typeless one.
    if (resolved.format != Format::D24_UNORM_S8_UINT || !viewFormatFits(d.format, resolved.format))
        return refuse("depth view format is not D24_UNORM_S8_UINT of the texture");
    // Cube kinds are not accepted, so a depth view of a cube texture needs a description with the
    // 2D kind.
    if ((resolved.kind != ViewKind::Texture2D && resolved.kind != ViewKind::Texture2DMS) ||
        !viewKindFits(d, resolved.kind))
        return refuse("depth view kind does not fit the texture");
    if (resolved.mipSlice >= d.mipLevels)
        return refuse("depth view's mip out of range");
    return Result::Ok;
}

// The view is built from the resolved description, never from the given one, so its ranges and
// format are concrete. makeDepthView follows the same steps.
Result makeTargetView(Resource* resource, const TargetViewDesc* given, Ref<TargetView>& out)
{
    // Cleared before the check, so a refusal leaves out empty instead of still holding an earlier
    // view.
    out.reset();
    TargetViewDesc resolved;
    const Result checked = checkTargetView(resource, given, resolved);
    if (checked == Result::Ok)
        out = Ref<TargetView>::adopt(new TargetView(resource, resolved));
    return checked;
}

Result makeDepthView(Resource* resource, const DepthViewDesc* given, Ref<DepthView>& out)
{
    out.reset();
    DepthViewDesc resolved;
    const Result checked = checkDepthView(resource, given, resolved);
    if (checked == Result::Ok)
        out = Ref<DepthView>::adopt(new DepthView(resource, resolved));
    return checked;
}

// Decides from usage and CPU access alone; it does not track whether the subresource is already
// mapped.
Result checkMap(Resource* resource, uint32_t subresource, MapKind kind)
{
    if (!resource)
        return refuse("map of nothing");
    // A buffer has one subresource, so only index 0 passes.
    const uint32_t count = isBuffer(resource) ? 1 : asTexture(resource)->subresourceCount();
    if (subresource >= count)
        return refuse("map of a subresource out of range");
    const Usage usage = usageOf(resource);
    const uint32_t cpu = cpuAccessOf(resource);
    switch (kind) {
    case MapKind::WriteDiscard:
        if (usage != Usage::Dynamic)
            return refuse("discard map of a resource that is not dynamic");
        return Result::Ok;
    case MapKind::WriteNoOverwrite:
        // Dynamic textures can be mapped with discard only.
        if (usage != Usage::Dynamic || !isBuffer(resource))
            return refuse("no-overwrite map of a resource that is not a dynamic buffer");
        return Result::Ok;
    case MapKind::Read:
    case MapKind::Write:
    case MapKind::ReadWrite: {
        // ReadWrite sets both flags and so needs both access bits, while Read and Write need just
        // their own.
        const bool read = kind != MapKind::Write;
        const bool write = kind != MapKind::Read;
        if (usage != Usage::Staging || (read && !(cpu & CpuAccess::Read)) || (write && !(cpu & CpuAccess::Write)))
            return refuse("map without that CPU access");
        return Result::Ok;
    }
    }
    // Reached only for a value outside the enumerators handled above.
    return refuse("map of an unknown kind");
}

namespace {

// Ranges are half open and must not be empty: with a limit of 16, 0 to 16 passes, while 4 to 4 and
// 8 to 17 are refused.
bool outOfRange(uint32_t begin, uint32_t end, uint32_t limit)
{
    return begin >= end || end > limit;
}

// Block-compressed boxes begin on block edges and end on them or on the subresource's edge.
bool blockAligned(const FormatInfo& info, const Box& box, const SubresourceExtent& e)
{
    if (info.blockSize == 1)
        return true;
    const uint32_t b = info.blockSize;
    // On a mip 6 texels wide with 4x4 blocks, a box from 4 to 6 passes because 6 is the edge; a
    // box from 0 to 2 does not. Callers have already checked the box against the extent.
    return box.left % b == 0 && box.top % b == 0 && (box.right % b == 0 || box.right == e.width) &&
           (box.bottom % b == 0 || box.bottom == e.height);
}

bool refused(const char* what)
{
    refuse(what);
    return false;
}

} // namespace

// Whole resources are copied, so shapes must match exactly, down to mips, slices and samples.
bool checkCopy(Resource* destination, Resource* source)
{
    if (!destination || !source || destination == source)
        return refused("copy of nothing or onto itself");
    // Also ensures that the casts of both sides below succeed, since only the source is asked
    // whether it is a buffer.
    if (destination->kind() != source->kind())
        return refused("copy between resources of different kinds");
    if (usageOf(destination) == Usage::Immutable)
        return refused("copy into an immutable resource");
    if (isBuffer(source))
        return asBuffer(source)->desc().byteWidth == asBuffer(destination)->desc().byteWidth ||
               refused("copy between buffers of different sizes");
    const TextureDesc& s = asTexture(source)->desc();
    const TextureDesc& d = asTexture(destination)->desc();
    if (s.width != d.width || s.height != d.height || s.depth != d.depth || s.mipLevels != d.mipLevels ||
        s.arraySize != d.arraySize || s.sampleCount != d.sampleCount)
        return refused("copy between textures of different shapes");
    // Formats of one family may differ here without either being typeless, which is looser than
    // the rule for views.
    if (s.format != d.format && formatInfo(s.format)->family != formatInfo(d.format)->family)
        return refused("copy between textures of incompatible formats");
    return true;
}

// Fills region while checking. For buffers only source, x and width are written, in bytes; for
// textures all fields are.
bool checkCopyRegion(Resource* destination, uint32_t destinationSubresource, uint32_t x, uint32_t y, uint32_t z,
                     Resource* source, uint32_t sourceSubresource, const Box* box, CopyRegion& region)
{
    if (!destination || !source)
        return refused("region copy of nothing");
    if (destination->kind() != source->kind())
        return refused("region copy between resources of different kinds");
    if (usageOf(destination) == Usage::Immutable)
        return refused("region copy into an immutable resource");
    if (isBuffer(source)) {
        const uint32_t sourceSize = asBuffer(source)->desc().byteWidth;
        const uint32_t destinationSize = asBuffer(destination)->desc().byteWidth;
        region.source = box ? *box : Box{0, 0, 0, sourceSize, 1, 1};
        if (destinationSubresource || sourceSubresource || outOfRange(region.source.left, region.source.right, sourceSize))
            return refused("buffer region copy out of range");
        region.x = x;
        region.width = region.source.right - region.source.left;
        // Written as a subtraction because x + width could wrap. With a destination of 100 bytes
        // and x at 90, a width of 16 exceeds the 10 left and is refused.
        if (x > destinationSize || region.width > destinationSize - x)
            return refused("buffer region copy leaves the destination");
        // Two half-open ranges overlap when each begins before the other ends. Copying bytes 0 to
        // 16 onto offset 8 is refused, onto offset 16 passes. The sum cannot wrap after the check
        // above.
        if (destination == source && x < region.source.right && region.source.left < x + region.width)
            return refused("buffer region copy onto itself overlapping");
        return true;
    }
    const TextureDesc& s = asTexture(source)->desc();
    const TextureDesc& d = asTexture(destination)->desc();
    // Subresource indices are checked before subresourceExtent turns them into mips and slices, as
    // it does no range check itself.
    if (sourceSubresource >= asTexture(source)->subresourceCount() ||
        destinationSubresource >= asTexture(destination)->subresourceCount())
        return refused("region copy of a subresource out of range");
    if (s.sampleCount != d.sampleCount)
        return refused("region copy between different sample counts");
    if (!copyCompatible(s.format, d.format))
        return refused("region copy between incompatible formats");
    const FormatInfo& si = *formatInfo(s.format);
    const FormatInfo& di = *formatInfo(d.format);
    const SubresourceExtent se = subresourceExtent(s, sourceSubresource);
    const SubresourceExtent de = subresourceExtent(d, destinationSubresource);
    region.sourceMip = se.mip;
    region.sourceSlice = se.slice;
    region.destinationMip = de.mip;
    region.destinationSlice = de.slice;
    region.source = box ? *box : Box{0, 0, 0, se.width, se.height, se.depth};
    const Box& b = region.source;
    if (outOfRange(b.left, b.right, se.width) || outOfRange(b.top, b.bottom, se.height) ||
        outOfRange(b.front, b.back, se.depth))
        return refused("region copy whose box leaves the source");
    // Alignment is judged by the source's blocks here; the destination's block edges are tested on
    // x and y further down.
    if (!blockAligned(si, b, se))
        return refused("region copy whose box is not on block edges");
    // A texel of an uncompressed format stands for a whole block of a compressed one.
    const uint32_t scaleUp = di.blockSize / si.blockSize;
    // Integer division makes the unused factor 0: from block size 1 to 4 the factors are 4 and 0,
    // from 4 to 1 they are 0 and 4, and between equal sizes both are 1.
    const uint32_t scaleDown = si.blockSize / di.blockSize;
    // Converts source texels to destination texels. Copying 3 texels into a compressed texture
    // covers 12; copying 6 compressed texels, a partial block at the edge of a small mip, rounds
    // up to 2 texels.
    auto extent = [&](uint32_t texels) {
        return scaleUp > 1 ? texels * scaleUp : scaleDown > 1 ? (texels + scaleDown - 1) / scaleDown : texels;
    };
    region.x = x;
    region.y = y;
    region.z = z;
    region.width = extent(b.right - b.left);
    region.height = extent(b.bottom - b.top);
    // Depth is not scaled, because blocks span width and height but not slices.
    region.depth = b.back - b.front;
    // A block-compressed destination smaller than a block at its last mips still takes whole blocks.
    const uint32_t roundW = di.blockSize > 1 ? (de.width + 3) & ~3u : de.width;
    // Rounds up to the next multiple of 4, so 2 becomes 4 and 5 becomes 8.
    const uint32_t roundH = di.blockSize > 1 ? (de.height + 3) & ~3u : de.height;
    // The origin is tested first, so the subtractions after it cannot wrap. A full 4-texel block
    // at x = 0 fits a compressed mip 2 texels wide because the limit was rounded to 4.
    if (x >= roundW || y >= roundH || z >= de.depth || region.width > roundW - x || region.height > roundH - y ||
        region.depth > de.depth - z)
        return refused("region copy that leaves the destination");
    if (di.blockSize > 1 && (x % 4 || y % 4))
        return refused("region copy to a point off the destination's block edges");
    // Unlike for buffers, even boxes that do not overlap are refused within one subresource;
    // copying between two mips or slices of the same texture is allowed.
    if (source == destination && sourceSubresource == destinationSubresource)
        return refused("region copy within one subresource");
    return true;
}

// On success resolved holds the box to write, in bytes for buffers and in texels for textures,
// with a missing box replaced by the whole subresource.
bool checkUpdate(Resource* resource, uint32_t subresource, const Box* box, Box& resolved)
{
    if (!resource)
        return refused("update of nothing");
    if (usageOf(resource) != Usage::Default)
        return refused("update of a resource that is not of default usage");
    if (isBuffer(resource)) {
        const Buffer& b = *asBuffer(resource);
        resolved = box ? *box : Box{0, 0, 0, b.desc().byteWidth, 1, 1};
        if (subresource || outOfRange(resolved.left, resolved.right, b.desc().byteWidth))
            return refused("buffer update out of range");
        // Any box is refused, even one that covers the whole buffer, so a constant buffer is
        // updated by passing none.
        if ((b.desc().bindFlags & Bind::ConstantBuffer) && box)
            return refused("partial update of a constant buffer");
        return true;
    }
    const Texture& t = *asTexture(resource);
    if (subresource >= t.subresourceCount())
        return refused("update of a subresource out of range");
    if (t.desc().sampleCount > 1 || (t.desc().bindFlags & Bind::DepthStencil))
        return refused("update of a multisampled or depth texture");
    const SubresourceExtent e = subresourceExtent(t.desc(), subresource);
    resolved = box ? *box : Box{0, 0, 0, e.width, e.height, e.depth};
    if (outOfRange(resolved.left, resolved.right, e.width) || outOfRange(resolved.top, resolved.bottom, e.height) ||
        outOfRange(resolved.front, resolved.back, e.depth))
        return refused("update whose box leaves the texture");
    // The format lookup is dereferenced directly, relying on the texture's format having been
    // accepted by checkTextureDesc.
    if (!blockAligned(*formatInfo(t.desc().format), resolved, e))
        return refused("update whose box is not on block edges");
    return true;
}

bool checkResolve(Resource* destination, uint32_t destinationSubresource, Resource* source,
                  uint32_t sourceSubresource, Format format)
{
    // The cast gives null for a buffer as well as for a null pointer, so one test covers both.
    const Texture* s = asTexture(source);
    const Texture* d = asTexture(destination);
    if (!s || !d)
        return refused("resolve of no texture");
    if (d->desc().sampleCount != 1 || d->desc().usage != Usage::Default)
        return refused("resolve into a multisampled or non-default texture");
    if (sourceSubresource >= s->subresourceCount() || destinationSubresource >= d->subresourceCount())
        return refused("resolve of a subresource out of range");
    const SubresourceExtent se = subresourceExtent(s->desc(), sourceSubresource);
    const SubresourceExtent de = subresourceExtent(d->desc(), destinationSubresource);
    // Sizes are compared per subresource, so different mips can match: mip 1 of a 512-wide texture
    // fits mip 0 of a 256-wide one.
    if (se.width != de.width || se.height != de.height)
        return refused("resolve between different sizes");
    const FormatInfo* f = formatInfo(format);
    // The format has to fit both textures, each being either of that very format or typeless in
    // the same family.
    if (!f || !viewFormatFits(s->desc().format, format) || !viewFormatFits(d->desc().format, format))
        return refused("resolve in a format of neither texture");
    if (f->integer)
        return refused("resolve of an integer format");
    return true;
}

} // namespace gfx
