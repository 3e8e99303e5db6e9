/*
 * Records what world-drawing code sends to the graphics layer, with no device behind it.
 * WorldServices puts a material manager over a back end whose shaders carry one recording pass,
 * and registers it with the renderer, the render-state cache and the object constant manager. The
 * renderer's calls and the passes' records land in the same CallLog, so a test can check their
 * order against each other. Passes find that log through a static pointer, so one WorldServices at
 * a time can collect their records. Vertex and constant bytes stay out of the log and are read
 * from the buffers that keep them.
 */
#pragma once

// Headless doubles for the world drawing's tests: a back end whose vertex buffers keep what they
// are given, shaders that feed a recording pass, a renderer that records its calls in one log with
// the passes' records, and a render-state cache whose constant buffers keep their bytes.

#include "kz/graphics/engine/kzObjectConstantManager.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzRenderStateCache.h"
#include "kz/graphics/kzRenderer.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderConstantBuffer.h"
#include "kz/graphics/kzVertexBuffer.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/GraphicsDoubles.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace worldtest {

// What a vertex buffer was made as and what was written into it.
class KeptVertexBuffer : public kz::graphics::VertexBuffer {
public:
    // Sizes the mapped storage in place of the shader's real stride, so it must be at least as
    // wide as the widest vertex a test writes. A count of 100 maps 6400 bytes.
    static constexpr size_t kBytesPerVertex = 64;

    // Copies the bytes, so the source may be freed afterwards. The shader and the count are
    // dropped, and m_format stays null for a buffer made only this way.
    bool createFromMemory(kz::graphics::Shader*, uint32_t, const void* data, uint32_t byteCount) override
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        m_bytes.assign(bytes, bytes + byteCount);
        return true;
    }
    // Notes the format and count only; the storage appears at the first map().
    void allocate(kz::graphics::Shader* format, uint32_t count, uint32_t) override
    {
        m_format = format;
        m_counters[0] = count;
    }
    void createStreamOutput(kz::graphics::Shader* format, uint32_t count, uint32_t stream) override
    {
        m_format = format;
        m_counters[0] = count;
        m_streamOutput = true;
        m_stream = stream;
    }
    // Grows the storage and never shrinks it, whatever kind of map is asked for, so bytes from an
    // earlier map stay readable and new ones are zero. Growth may move the storage, which ends
    // pointers from earlier maps.
    void* map(int32_t) override
    {
        ++m_maps;
        if (m_bytes.size() < size_t(m_counters[0]) * kBytesPerVertex)
            m_bytes.resize(size_t(m_counters[0]) * kBytesPerVertex);
        return m_bytes.data();
    }

    kz::graphics::Shader* m_format = nullptr;
    bool m_streamOutput = false;
    uint32_t m_stream = 0;
    int m_maps = 0;
    std::vector<uint8_t> m_bytes;
};

// One call the renderer saw or one record a pass was given, in order.
struct Call {
    // SetupPass and SetupObject come from RecordingPass, the other kinds from RecordingRenderer.
    enum Kind { Bind, Draw, DrawIndexed, DrawInstanced, BeginStreamOutput, EndStreamOutput, SetupPass, SetupObject };
    Call() = default;
    explicit Call(Kind kind, kz::graphics::Shader* shader = nullptr) : m_kind(kind), m_shader(shader) {}

    Kind m_kind = Bind;
    kz::graphics::Shader* m_shader = nullptr;
    // Also holds the geometry of an instanced draw and the target of BeginStreamOutput.
    kz::graphics::VertexBuffer* m_vertices = nullptr;
    kz::graphics::VertexBuffer* m_instances = nullptr;
    kz::graphics::IndexBuffer* m_indices = nullptr;
    // Stays -1 for calls that have no primitive kind.
    int32_t m_primitive = -1;
    uint32_t m_start = 0;
    uint32_t m_count = 0;
    uint32_t m_perInstance = 0;
    uint8_t m_flag = 0;
    // Filled for SetupPass only.
    std::vector<uint8_t> m_record;

    // Copies the shorter of the two sizes, so reading a 12-byte T from an 8-byte record leaves its
    // last 4 bytes at their initial value. T must be trivially copyable.
    template <typename T>
    T record() const
    {
        T value{};
        std::memcpy(&value, m_record.data(), std::min(sizeof(T), m_record.size()));
        return value;
    }
};

using CallLog = std::vector<Call>;

// The pass of every test shader: keeps each record it is given (the record's size comes from the
// shader's name, as a real pass knows its record).
class RecordingPass : public kz::graphics::ShaderRenderer {
public:
    // The passes are made by a factory, so the log reaches them here and not through a
    // constructor. While it is null, both setup calls do nothing.
    static inline CallLog* s_log = nullptr;
    // Set by the test; while it is null, records are logged with no bytes. The size it returns is
    // read in full from the record, so it must not exceed the record's real size. WorldServices
    // does not reset it, so it carries over to the next test.
    static inline size_t (*s_recordSize)(const kz::graphics::Shader& shader) = nullptr;

    using ShaderRenderer::ShaderRenderer;
    void setupObject(kz::graphics::engine::SceneRenderer*, kz::graphics::Material*, kz::graphics::GraphicsObject*,
                     kz::graphics::PolygonMesh*, int32_t, uint32_t, uint32_t, uint32_t) override
    {
        if (s_log != nullptr)
            s_log->push_back(Call(Call::SetupObject, m_shader));
    }
    void setupPass(const void* record, uint8_t flag) override
    {
        if (s_log == nullptr)
            return;
        Call call(Call::SetupPass, m_shader);
        call.m_flag = flag;
        const size_t size = s_recordSize != nullptr ? s_recordSize(*m_shader) : 0;
        const auto* bytes = static_cast<const uint8_t*>(record);
        // Copied at once, because the caller may reuse the record's memory for the next pass.
        call.m_record.assign(bytes, bytes + size);
        s_log->push_back(call);
    }
};

class RecordingRenderer : public kz::graphics::Renderer {
public:
    explicit RecordingRenderer(CallLog& log) : m_log(log) {}
    bool bindShader(kz::graphics::Shader* shader) override
    {
        // Repeated binds of one shader are logged each time, so a test can count them.
        m_log.push_back(Call(Call::Bind, shader));
        return false;
    }
    void draw(kz::graphics::VertexBuffer* vertices, int32_t kind, uint32_t start, int32_t count) override
    {
        Call call(Call::Draw);
        call.m_vertices = vertices, call.m_primitive = kind, call.m_start = start, call.m_count = uint32_t(count);
        m_log.push_back(call);
    }
    void drawIndexed(kz::graphics::IndexBuffer* indices, kz::graphics::VertexBuffer* vertices, uint32_t count,
                     int32_t kind, uint32_t start) override
    {
        Call call(Call::DrawIndexed);
        call.m_indices = indices, call.m_vertices = vertices, call.m_primitive = kind, call.m_start = start,
        call.m_count = count;
        m_log.push_back(call);
    }
    // For this kind m_start and m_count are in instances, and m_perInstance is in vertices.
    void drawInstanced(kz::graphics::VertexBuffer* geometry, int32_t kind, uint32_t firstInstance,
                       uint32_t verticesPerInstance, uint32_t instanceCount, kz::graphics::VertexBuffer* instances) override
    {
        Call call(Call::DrawInstanced);
        call.m_vertices = geometry, call.m_primitive = kind, call.m_start = firstInstance,
        call.m_perInstance = verticesPerInstance, call.m_count = instanceCount, call.m_instances = instances;
        m_log.push_back(call);
    }
    void beginStreamOutput(kz::graphics::VertexBuffer* target) override
    {
        Call call(Call::BeginStreamOutput);
        call.m_vertices = target;
        m_log.push_back(call);
    }
    void endStreamOutput() override { m_log.push_back(Call(Call::EndStreamOutput)); }

private:
    CallLog& m_log;
};

// Constant buffers that keep the bytes written to their vertex stage.
class KeepingRenderStateCache : public kz::graphics::RenderStateCache {
public:
    // Sizes are in registers of four floats, so two vertex registers give 8 floats, zero at first.
    // The storage is never resized here, so mapped pointers stay good for the buffer's life.
    struct Buffer : kz::graphics::ShaderConstantBuffer {
        Buffer(int32_t slot, uint32_t pixel, uint32_t vertex)
            : ShaderConstantBuffer(slot, pixel, vertex), m_vertex(size_t(vertex) * 4, 0.0f), m_pixel(size_t(pixel) * 4, 0.0f)
        {
        }
        void* mapVertex() override { return m_vertex.data(); }
        void* mapPixel() override { return m_pixel.data(); }
        std::vector<float> m_vertex;
        std::vector<float> m_pixel;
    };

    // Gives null for an index outside the shader's ranges. The cache owns the buffer, and because
    // m_buffers holds pointers, a buffer already handed out does not move when more are added.
    kz::graphics::ShaderConstantBuffer* createShaderConstantBuffer(kz::graphics::Shader* shader, int32_t layoutIndex,
                                                                   int32_t) override
    {
        const auto& ranges = shader->getConstantBufferRanges();
        if (layoutIndex < 0 || size_t(layoutIndex) >= ranges.size())
            return nullptr;
        m_buffers.push_back(std::make_unique<Buffer>(layoutIndex, uint32_t(ranges[size_t(layoutIndex)].m_sizePS),
                                                     uint32_t(ranges[size_t(layoutIndex)].m_sizeVS)));
        return m_buffers.back().get();
    }
    std::vector<std::unique_ptr<Buffer>> m_buffers;
};

// The services the world's renderers use: the material manager (15) over a back end of kept
// vertex buffers whose shaders carry the recording pass and two constant layouts (the second of
// two vertex registers), the renderer (13), the render-state cache (45) and the object constant
// manager (46). Registered for the kit's life, in the registry the test made.
class WorldServices {
public:
    WorldServices()
    {
        // The hook reads m_materials when a shader is made, so no shader may be asked for until
        // the manager is assigned below.
        m_backEnd.m_makeShader = [this](const kz::String& name) {
            auto* shader = new kz::graphics::Shader(name);
            shader->getConstantBufferRanges().push_back({0, 0, 0, 0});
            shader->getConstantBufferRanges().push_back({0, 0, 0, 2});
            // Must match the name whose hash the factory is registered under, or the shader would
            // not find RecordingPass.
            shader->setRendererName("WorldRecordPass");
            shader->initialize(m_materials.get());
            return shader;
        };
        m_materials = std::make_unique<kz::graphics::MaterialManager>(0, &m_backEnd);
        m_materials->registerShaderRendererFactory(kz::String("WorldRecordPass").hash(),
                                                   new kz::graphics::ShaderRendererFactory<RecordingPass>());
        kz::registerService(m_materials.get(), kz::ServiceMaterialManager);
        // The casts register the base-class pointer, the type that users of the service ask for.
        kz::registerService(static_cast<kz::graphics::Renderer*>(&m_renderer), kz::ServiceRenderer);
        kz::registerService(static_cast<kz::graphics::RenderStateCache*>(&m_states), kz::ServiceRenderStateCache);
        kz::registerService(&m_constants, kz::ServiceObjectConstantManager);
        RecordingPass::s_log = &m_log;
    }
    // Unregisters in reverse order while the members still live, so no registered service points
    // at a destroyed object. The log pointer goes first, since the log dies with this kit.
    ~WorldServices()
    {
        RecordingPass::s_log = nullptr;
        kz::unregisterService(kz::ServiceObjectConstantManager);
        kz::unregisterService(kz::ServiceRenderStateCache);
        kz::unregisterService(kz::ServiceRenderer);
        kz::unregisterService(kz::ServiceMaterialManager);
    }
    WorldServices(const WorldServices&) = delete;
    WorldServices& operator=(const WorldServices&) = delete;

    kz::graphics::MaterialManager& materials() { return *m_materials; }
    // The pointers lead into m_log, and a later logged call may reallocate it. Ask again after
    // more drawing.
    std::vector<const Call*> calls(Call::Kind kind) const
    {
        std::vector<const Call*> out;
        for (const Call& call : m_log)
            if (call.m_kind == kind)
                out.push_back(&call);
        return out;
    }

    // Declared before m_renderer, which takes a reference to it.
    CallLog m_log;
    RecordingRenderer m_renderer{m_log};
    KeepingRenderStateCache m_states;
    kz::graphics::engine::ObjectConstantManager m_constants;

private:
    class Back : public zvtest::RecordingBackEnd {
    public:
        kz::graphics::VertexBufferFactory* createVertexBufferFactory() override { return new Factory(); }

    private:
        struct Factory : kz::graphics::VertexBufferFactory {
            kz::graphics::VertexBuffer* createVertexBuffer() override { return new KeptVertexBuffer(); }
        };
    };
    // Declared before m_materials, so the manager is destroyed while its back end still lives.
    Back m_backEnd;
    std::unique_ptr<kz::graphics::MaterialManager> m_materials;
};

// The cast is unchecked: the buffer must come from this kit's back end and must not be null.
inline KeptVertexBuffer& kept(kz::graphics::VertexBuffer* buffer)
{
    return *static_cast<KeptVertexBuffer*>(buffer);
}

} // namespace worldtest
