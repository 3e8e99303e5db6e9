#pragma once

#include "platform/gfx/gfxFormat.h"

// The checks both devices make before acting, so that a call the renderer's interface refuses is
// refused here too, with a log line, and never executed.
namespace gfx {

// Where a subresource lies: its mip and array slice, and its size in texels.
struct SubresourceExtent {
    uint32_t mip = 0;
    uint32_t slice = 0;
    uint32_t width = 1, height = 1, depth = 1;
};
SubresourceExtent subresourceExtent(const TextureDesc& desc, uint32_t subresource);

// Resolves mipLevels 0 to the full chain, then checks usage, binding and CPU access.
Result checkTextureDesc(TextureDesc& desc, const SubresourceData* initial);
Result checkBufferDesc(const BufferDesc& desc, const SubresourceData* initial);

Result checkShaderView(Resource* resource, const ShaderViewDesc* given, ShaderViewDesc& resolved);
Result checkTargetView(Resource* resource, const TargetViewDesc* given, TargetViewDesc& resolved);
Result checkDepthView(Resource* resource, const DepthViewDesc* given, DepthViewDesc& resolved);
// Target and depth views are the same on every device: checked, then made.
Result makeTargetView(Resource* resource, const TargetViewDesc* given, Ref<TargetView>& out);
Result makeDepthView(Resource* resource, const DepthViewDesc* given, Ref<DepthView>& out);

Result checkMap(Resource* resource, uint32_t subresource, MapKind kind);

// The region a copy or update touches, resolved: the source box and where it lands, in texels of
// each side.
struct CopyRegion {
    uint32_t sourceMip = 0, sourceSlice = 0, destinationMip = 0, destinationSlice = 0;
    Box source;
    uint32_t x = 0, y = 0, z = 0;
    // The destination's extent of the copy (differs from the source's for block-compressed to
    // uncompressed copies).
    uint32_t width = 0, height = 0, depth = 0;
};
bool checkCopy(Resource* destination, Resource* source);
bool checkCopyRegion(Resource* destination, uint32_t destinationSubresource, uint32_t x, uint32_t y, uint32_t z,
                     Resource* source, uint32_t sourceSubresource, const Box* box, CopyRegion& region);
// For buffers the box is in bytes (left..right).
bool checkUpdate(Resource* resource, uint32_t subresource, const Box* box, Box& resolved);
bool checkResolve(Resource* destination, uint32_t destinationSubresource, Resource* source,
                  uint32_t sourceSubresource, Format format);

inline bool isBuffer(const Resource* resource) { return resource && resource->kind() == ResourceKind::Buffer; }
inline const Texture* asTexture(const Resource* resource)
{
    return resource && resource->kind() != ResourceKind::Buffer ? static_cast<const Texture*>(resource) : nullptr;
}
inline const Buffer* asBuffer(const Resource* resource)
{
    return isBuffer(resource) ? static_cast<const Buffer*>(resource) : nullptr;
}
Usage usageOf(const Resource* resource);
uint32_t cpuAccessOf(const Resource* resource);
uint32_t bindFlagsOf(const Resource* resource);

} // namespace gfx
