#pragma once

#include <cstdint>

namespace kz::graphics {

class IndexBuffer;
class PolygonMesh;
class Shader;
class Texture;
class VertexBuffer;

// A rectangle of pixels by its corner and size.
struct PixelRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

struct Colour8 {
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

struct ColourF {
    float r = 0, g = 0, b = 0, a = 0;
};

struct Point3 {
    float x = 0, y = 0, z = 0;
};

// Other values leave the topology as it is, like PrimitiveKeep.
enum PrimitiveKind : int32_t {
    PrimitiveTriangleList = 0,
    PrimitiveKeep = 1,
    PrimitiveTriangleStrip = 2,
    PrimitiveLineList = 3,
    PrimitiveLineStrip = 4,
    PrimitivePointList = 5,
};

enum ClearFlags : uint32_t {
    ClearDepth = 1,
    ClearColour = 2,
    ClearStencil = 4,
};

// The engine's drawing interface: one per process (service 13). Each operation answers here with a
// harmless default (nothing done, false, null) that a back end replaces where it has something to do.
class Renderer {
public:
    Renderer() = default;
    virtual ~Renderer() = default;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Once, after every start-up service exists.
    virtual void finishInit() {}
    // Once, from the program's shutdown, before the services are released.
    virtual void shutdown() {}
    // The Render thread, before each frame it draws.
    virtual void beginThreadFrame() {}
    virtual void beginFrame() {}
    virtual void endFrame() {}
    virtual void clear(uint32_t flags, Colour8 colour, float depth, int32_t stencil)
    {
        (void)flags, (void)colour, (void)depth, (void)stencil;
    }
    virtual void clearFloat(uint32_t flags, ColourF colour, float depth, int32_t stencil)
    {
        (void)flags, (void)colour, (void)depth, (void)stencil;
    }
    virtual void markTargetPass(int32_t pass) { (void)pass; }
    virtual void drawMesh(PolygonMesh* mesh, uint32_t startIndex, int32_t baseVertex, uint32_t triangleCount)
    {
        (void)mesh, (void)startIndex, (void)baseVertex, (void)triangleCount;
    }
    virtual void drawMeshInstanced(PolygonMesh* mesh, VertexBuffer* instances) { (void)mesh, (void)instances; }
    virtual void drawInstanced(VertexBuffer* geometry, int32_t kind, uint32_t firstInstance, uint32_t verticesPerInstance,
                               uint32_t instanceCount, VertexBuffer* instances)
    {
        (void)geometry, (void)kind, (void)firstInstance, (void)verticesPerInstance, (void)instanceCount, (void)instances;
    }
    virtual void draw(VertexBuffer* vertices, int32_t kind, uint32_t startVertex, int32_t vertexCount)
    {
        (void)vertices, (void)kind, (void)startVertex, (void)vertexCount;
    }
    virtual void drawIndexed(IndexBuffer* indices, VertexBuffer* vertices, uint32_t indexCount, int32_t kind,
                             uint32_t startIndex)
    {
        (void)indices, (void)vertices, (void)indexCount, (void)kind, (void)startIndex;
    }
    virtual void addDebugLine(const Point3& from, const ColourF& fromColour, const Point3& to, const ColourF& toColour)
    {
        (void)from, (void)fromColour, (void)to, (void)toColour;
    }
    // 0 triangles, 1 draw calls.
    virtual uint32_t getStatistic(uint32_t index) const
    {
        (void)index;
        return 0;
    }
    virtual void resetStatistics() {}
    // True when the shader was already the current one.
    virtual bool bindShader(Shader* shader)
    {
        (void)shader;
        return false;
    }
    virtual void setViewport(const PixelRect& rect) { (void)rect; }
    virtual void setScissor(const PixelRect& rect) { (void)rect; }
    virtual PixelRect getScissor() const { return PixelRect(); }
    virtual void setRenderTargets(uint32_t count, Texture* const* colour, Texture* depth)
    {
        (void)count, (void)colour, (void)depth;
    }
    virtual void drawVertices(uint32_t vertexCount, int32_t kind) { (void)vertexCount, (void)kind; }
    virtual void beginDebugLines() {}
    virtual void flushDebugLines() {}
    virtual bool hasFeature(int32_t feature) const
    {
        (void)feature;
        return false;
    }
    virtual void beginQuery(uint32_t index, bool predicated) { (void)index, (void)predicated; }
    virtual void endQuery(uint32_t index, bool predicated) { (void)index, (void)predicated; }
    virtual void copyTextureRegion(Texture* source, Texture* destination, int32_t x, int32_t y,
                                   const PixelRect& sourceRect)
    {
        (void)source, (void)destination, (void)x, (void)y, (void)sourceRect;
    }
    virtual void copyTexture(Texture* source, Texture* destination) { (void)source, (void)destination; }
    // which: 0 to 3 a colour target, 4 the depth target.
    virtual void copyFromTarget(Texture* destination, uint32_t which, int32_t x, int32_t y, uint32_t subresource)
    {
        (void)destination, (void)which, (void)x, (void)y, (void)subresource;
    }
    // A new texture with the pixels, or null.
    virtual Texture* readBackTexture(Texture* texture)
    {
        (void)texture;
        return nullptr;
    }
    virtual void beginStreamOutput(VertexBuffer* target) { (void)target; }
    virtual void endStreamOutput() {}
    virtual void prepareUploads(int32_t count) { (void)count; }
    // The Render thread, for a frame the main loop marks as not drawn.
    virtual void skipThreadFrame() {}
    virtual void beginEvent(const char* name, int32_t flag) { (void)name, (void)flag; }
    virtual void endEvent() {}
    // Text for the statistics shown every 300 ms.
    virtual void appendStatistics(char* text, uint32_t room) { (void)text, (void)room; }
};

} // namespace kz::graphics
