#pragma once

namespace kz::graphics {
class PolygonMeshContainer;
}

namespace kz::graphics::engine {

// What caches mesh containers by name: a container tells its owner when its last reference goes,
// so that the owner forgets it.
class MeshContainerOwner {
public:
    virtual ~MeshContainerOwner() = default;
    // Called from the container's destructor, on the thread that released it last.
    virtual void removeContainer(PolygonMeshContainer* container) = 0;
};

} // namespace kz::graphics::engine
