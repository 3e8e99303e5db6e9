/*
 * Carries out clears, maps, updates and copies directly on images in system memory. Each of these
 * operations takes the recursive lock, validates its arguments, counts the call as accepted or
 * refused, and returns before touching memory if it was refused. The helpers at the top do the
 * byte work and trust those checks, so the validation must come first. Since the work is finished
 * when a call returns, map can hand out pointers into the image itself and unmap has nothing to
 * write back.
 */
#include "platform/gfx/record/recordDevice.h"

#include <cmath>
#include <cstring>

namespace gfx::record {

namespace {

// Copies a resolved region between two system-memory images, element by element row.
void copyRegionBytes(Resource* destination, uint32_t destinationSubresource, Resource* source,
                     uint32_t sourceSubresource, const CopyRegion& r)
{
    HostImage& to = memoryOf(destination);
    HostImage& from = memoryOf(source);
    if (isBuffer(source)) {
        // For buffers the box and width are in bytes. Source and destination may be the same
        // buffer with overlapping ranges, which memmove allows and memcpy does not.
        std::memmove(to.data(0) + r.x, from.data(0) + r.source.left, r.width);
        return;
    }
    // The source's format gives the row size and row count for both sides, so the caller's check
    // must have established that the destination's layout is compatible.
    const FormatInfo& info = *formatInfo(asTexture(source)->desc().format);
    const uint32_t rows = elementsAcross(info, r.source.bottom - r.source.top);
    copyRows(to.at(destinationSubresource, r.x, r.y, r.z), to.rowPitch(destinationSubresource),
             to.depthPitch(destinationSubresource),
             from.at(sourceSubresource, r.source.left, r.source.top, r.source.front), from.rowPitch(sourceSubresource),
             from.depthPitch(sourceSubresource), rowBytes(info, r.source.right - r.source.left), rows,
             r.source.back - r.source.front);
}

// Fills a row of `bytes` with the first `filled` bytes repeated, doubling what is copied each time:
// a few copies per row rather than one per texel (a frame clears several large targets).
void repeatInRow(uint8_t* row, size_t filled, size_t bytes)
{
    // `filled` must not be 0, or the loop would never advance. With 4 bytes filled of 20, the
    // steps are 4, 8 and 4. A step is never larger than `filled`, so the two ranges of the memcpy
    // do not overlap.
    while (filled < bytes) {
        const size_t step = filled < bytes - filled ? filled : bytes - filled;
        std::memcpy(row + filled, row, step);
        filled += step;
    }
}

// Sets every texel of the slices to `texel`; each slice's first row is made once, then copied.
void fillSubresource(HostImage& image, uint32_t subresource, const SubresourceExtent& e, uint32_t firstSlice,
                     uint32_t slices, const uint8_t* texel, uint32_t texelBytes)
{
    const size_t rowBytes = size_t(e.width) * texelBytes;
    // Without this, the first texel would be written even to an empty image.
    if (rowBytes == 0 || e.height == 0)
        return;
    // The range is cut off at the level's depth: 4 slices from slice 2 in a level of depth 4 fill
    // slices 2 and 3.
    for (uint32_t z = firstSlice; z < firstSlice + slices && z < e.depth; ++z) {
        uint8_t* first = image.at(subresource, 0, 0, z);
        std::memcpy(first, texel, texelBytes);
        repeatInRow(first, texelBytes, rowBytes);
        for (uint32_t y = 1; y < e.height; ++y)
            std::memcpy(image.at(subresource, 0, y, z), first, rowBytes);
    }
}

} // namespace

// The pointer to member selects which counter goes up. Unlike the operations below, this takes no
// lock of its own.
void RecordContext::counted(uint64_t RecordStats::*kind, bool refused) { m_device.count(kind, refused); }

void RecordContext::clearTarget(TargetView* view, const float colour[4])
{
    std::lock_guard<std::recursive_mutex> guard(lock());
    uint8_t texel[16];
    // encodeClearColour both validates and converts: a false result refuses the clear, and a true
    // one leaves the encoded texel ready to copy.
    const bool bad = !view || !encodeClearColour(view->desc().format, colour, texel);
    m_device.count(&RecordStats::clearTarget, bad);
    if (bad)
        return;
    const TextureDesc& d = asTexture(view->resource())->desc();
    const TargetViewDesc& v = view->desc();
    for (uint32_t slice = 0; slice < d.arraySize; ++slice) {
        // Subresources are numbered with all mip levels of one array slice together: with 5
        // levels, level 1 of slice 2 is 2 * 5 + 1 = 11.
        const uint32_t sub = slice * d.mipLevels + v.mipSlice;
        fillSubresource(memoryOf(view->resource()), sub, subresourceExtent(d, sub), v.firstSlice, v.sliceCount,
                        texel, formatInfo(d.format)->elementBytes);
    }
}

void RecordContext::clearDepth(DepthView* view, uint32_t clearFlags, float depth, uint8_t stencil)
{
    std::lock_guard<std::recursive_mutex> guard(lock());
    // Writing the range test as a negated "inside" also refuses NaN, for which both comparisons
    // are false. The depth must be in range even when only stencil is cleared.
    const bool bad = !view || !(clearFlags & (ClearFlag::Depth | ClearFlag::Stencil)) || !(depth >= 0.0f && depth <= 1.0f);
    m_device.count(&RecordStats::clearDepth, bad);
    if (bad)
        return;
    const TextureDesc& d = asTexture(view->resource())->desc();
    // Scales to 24 bits: 1.0 becomes 0xffffff, and 0.5 gives 8388607.5, which rounds to 0x800000.
    // The product is taken in double because float could not hold that fraction.
    const uint32_t depthBits = uint32_t(std::lround(double(depth) * 16777215.0));
    HostImage& image = memoryOf(view->resource());
    const uint32_t sub = view->desc().mipSlice;
    const SubresourceExtent e = subresourceExtent(d, sub);
    // Both parts cleared: every word is the same, so rows are filled as a target's are.
    if ((clearFlags & ClearFlag::Depth) && (clearFlags & ClearFlag::Stencil)) {
        // Depth takes the low 24 bits and stencil the top 8, so depth 1.0 with stencil 0x80 gives
        // 0x80ffffff.
        const uint32_t word = depthBits | uint32_t(stencil) << 24;
        uint8_t bytes[4];
        std::memcpy(bytes, &word, 4);
        fillSubresource(image, sub, e, 0, 1, bytes, 4);
        return;
    }
    // Only one part is cleared here, so each word is read, changed under a mask and written back
    // to preserve the other part.
    for (uint32_t y = 0; y < e.height; ++y) {
        uint8_t* row = image.at(sub, 0, y, 0);
        for (uint32_t x = 0; x < e.width; ++x) {
            uint32_t word;
            std::memcpy(&word, row + x * 4, 4);
            if (clearFlags & ClearFlag::Depth)
                word = (word & 0xff000000u) | depthBits;
            if (clearFlags & ClearFlag::Stencil)
                word = (word & 0x00ffffffu) | uint32_t(stencil) << 24;
            std::memcpy(row + x * 4, &word, 4);
        }
    }
}

Result RecordContext::map(Resource* resource, uint32_t subresource, MapKind kind, MappedSubresource& out)
{
    std::lock_guard<std::recursive_mutex> guard(lock());
    // Reset first, so a refused map leaves no stale pointer or pitch with the caller.
    out = MappedSubresource();
    const Result checked = checkMap(resource, subresource, kind);
    m_device.count(&RecordStats::map, checked != Result::Ok);
    if (checked != Result::Ok)
        return checked;
    HostImage& image = memoryOf(resource);
    // Points into the image, not at a copy, so the caller's writes land in the resource at once.
    // The lock is released on return and does not cover them.
    out.data = image.data(subresource);
    out.rowPitch = image.rowPitch(subresource);
    out.depthPitch = image.depthPitch(subresource);
    return Result::Ok;
}

void RecordContext::unmap(Resource* resource, uint32_t)
{
    std::lock_guard<std::recursive_mutex> guard(lock());
    // Only a null resource counts as refused; whether the resource was mapped is not tested.
    m_device.count(&RecordStats::unmap, resource == nullptr);
}

void RecordContext::update(Resource* resource, uint32_t subresource, const Box* box, const void* data,
                           uint32_t rowPitch, uint32_t depthPitch)
{
    std::lock_guard<std::recursive_mutex> guard(lock());
    Box b;
    // checkUpdate fills b with the box to write, so b is meaningful only when ok is true.
    const bool ok = data && checkUpdate(resource, subresource, box, b);
    m_device.count(&RecordStats::update, !ok);
    if (!ok)
        return;
    HostImage& image = memoryOf(resource);
    if (isBuffer(resource)) {
        std::memcpy(image.data(0) + b.left, data, b.right - b.left);
        return;
    }
    const FormatInfo& info = *formatInfo(asTexture(resource)->desc().format);
    // `data` points at the first element of the box, not of the subresource, and is stepped with
    // the caller's pitches while the image uses its own.
    copyRows(image.at(subresource, b.left, b.top, b.front), image.rowPitch(subresource), image.depthPitch(subresource),
             static_cast<const uint8_t*>(data), rowPitch, depthPitch, rowBytes(info, b.right - b.left),
             elementsAcross(info, b.bottom - b.top), b.back - b.front);
}

void RecordContext::copy(Resource* destination, Resource* source)
{
    std::lock_guard<std::recursive_mutex> guard(lock());
    const bool ok = checkCopy(destination, source);
    // Counted once per call; the regions copied below do not add to the copyRegion counter.
    m_device.count(&RecordStats::copy, !ok);
    if (!ok)
        return;
    if (isBuffer(source)) {
        std::memcpy(memoryOf(destination).data(0), memoryOf(source).data(0), asBuffer(source)->desc().byteWidth);
        return;
    }
    for (uint32_t s = 0; s < asTexture(source)->subresourceCount(); ++s) {
        CopyRegion region;
        // Called for the region it fills in: a null box and offsets of 0 select the whole
        // subresource. checkCopy has already accepted the pair.
        checkCopyRegion(destination, s, 0, 0, 0, source, s, nullptr, region);
        copyRegionBytes(destination, s, source, s, region);
    }
}

void RecordContext::copyRegion(Resource* destination, uint32_t destinationSubresource, uint32_t x, uint32_t y,
                               uint32_t z, Resource* source, uint32_t sourceSubresource, const Box* box)
{
    std::lock_guard<std::recursive_mutex> guard(lock());
    CopyRegion region;
    const bool ok = checkCopyRegion(destination, destinationSubresource, x, y, z, source, sourceSubresource, box, region);
    m_device.count(&RecordStats::copyRegion, !ok);
    if (ok)
        copyRegionBytes(destination, destinationSubresource, source, sourceSubresource, region);
}

void RecordContext::resolve(Resource* destination, uint32_t destinationSubresource, Resource* source,
                            uint32_t sourceSubresource, Format format)
{
    std::lock_guard<std::recursive_mutex> guard(lock());
    const bool ok = checkResolve(destination, destinationSubresource, source, sourceSubresource, format);
    m_device.count(&RecordStats::resolve, !ok);
    if (!ok)
        return;
    const SubresourceExtent e = subresourceExtent(asTexture(source)->desc(), sourceSubresource);
    CopyRegion region;
    // Covers the source's whole subresource, one slice deep. The region's width is left unset
    // because copyRegionBytes reads it only for buffers. Elements are copied as they are, without
    // averaging, and `format` serves only the check above.
    region.source = Box{0, 0, 0, e.width, e.height, 1};
    copyRegionBytes(destination, destinationSubresource, source, sourceSubresource, region);
}

} // namespace gfx::record
