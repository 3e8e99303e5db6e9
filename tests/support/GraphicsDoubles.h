#pragma once

#include "kz/base/kzString.h"
#include "kz/graphics/kzFaceBufferData.h"
#include "kz/graphics/kzGraphicsBackEnd.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzVertexBuffer.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace zvtest {

// What the recording back end saw; shared by everything it made.
struct GraphicsRecord {
    int m_vertexBuffers = 0;
    int m_faceBuffers = 0;
    int m_uploads = 0;
    int m_meshes = 0;
    std::vector<std::string> m_shaderRequests;
    // Uploads answer false while this is set.
    bool m_refuseUploads = false;
};

class RecordingVertexBuffer : public kz::graphics::VertexBuffer {
public:
    bool createFromMemory(kz::graphics::Shader*, uint32_t, const void* data, uint32_t byteCount) override
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        m_bytes.assign(bytes, bytes + byteCount);
        return true;
    }
    std::vector<uint8_t> m_bytes;
};

class RecordingFaceBufferData : public kz::graphics::FaceBufferData {
public:
    RecordingFaceBufferData(kz::graphics::IndexBuffer* owner, GraphicsRecord& record)
        : FaceBufferData(owner), m_record(record)
    {
    }
    bool upload(const uint16_t* indices, int32_t indexCount) override
    {
        ++m_record.m_uploads;
        if (m_record.m_refuseUploads)
            return false;
        m_indices.assign(indices, indices + indexCount);
        return true;
    }
    std::vector<uint16_t> m_indices;

private:
    GraphicsRecord& m_record;
};

// A headless back end that keeps what it is given. Shaders come from makeShader, which the test
// may replace (returning null makes the creation fail); by default every name gives a new shader.
// It must outlive the material manager made with it.
class RecordingBackEnd : public kz::graphics::GraphicsBackEnd {
public:
    using ShaderMaker = std::function<kz::graphics::Shader*(const kz::String& name)>;

    kz::graphics::VertexBufferFactory* createVertexBufferFactory() override { return new VertexFactory(m_record); }
    kz::graphics::FaceBufferDataFactory* createFaceBufferDataFactory() override { return new FaceFactory(m_record); }
    kz::graphics::ResourceFactory* createResourceFactory() override { return new Resources(*this); }

    GraphicsRecord m_record;
    ShaderMaker m_makeShader = [](const kz::String& name) { return new kz::graphics::Shader(name); };

private:
    struct VertexFactory : kz::graphics::VertexBufferFactory {
        explicit VertexFactory(GraphicsRecord& record) : m_record(record) {}
        kz::graphics::VertexBuffer* createVertexBuffer() override
        {
            ++m_record.m_vertexBuffers;
            return new RecordingVertexBuffer();
        }
        GraphicsRecord& m_record;
    };
    struct FaceFactory : kz::graphics::FaceBufferDataFactory {
        explicit FaceFactory(GraphicsRecord& record) : m_record(record) {}
        kz::graphics::FaceBufferData* createFaceBufferData(kz::graphics::IndexBuffer* owner) override
        {
            ++m_record.m_faceBuffers;
            return new RecordingFaceBufferData(owner, m_record);
        }
        GraphicsRecord& m_record;
    };
    struct Resources : kz::graphics::ResourceFactory {
        explicit Resources(RecordingBackEnd& backEnd) : m_backEnd(backEnd) {}
        kz::graphics::PolygonMesh* createPolygonMesh(kz::graphics::MaterialManager* manager, uint32_t flags) override;
        kz::graphics::Shader* createShader(kz::graphics::MaterialManager*, const kz::String& name) override
        {
            m_backEnd.m_record.m_shaderRequests.emplace_back(name.getData() != nullptr ? name.getData() : "");
            return m_backEnd.m_makeShader(name);
        }
        RecordingBackEnd& m_backEnd;
    };
};

// Counts the renderers it makes and its own destruction.
class RecordingRendererFactory : public kz::graphics::ShaderRendererFactoryBase {
public:
    RecordingRendererFactory(int& created, int& destroyed) : m_created(created), m_destroyed(destroyed) {}
    ~RecordingRendererFactory() override { ++m_destroyed; }
    kz::graphics::ShaderRenderer* create(kz::graphics::Shader*) override
    {
        ++m_created;
        return new kz::graphics::ShaderRenderer();
    }

private:
    int& m_created;
    int& m_destroyed;
};

} // namespace zvtest

#include "kz/graphics/kzPolygonMesh.h"

inline kz::graphics::PolygonMesh* zvtest::RecordingBackEnd::Resources::createPolygonMesh(
    kz::graphics::MaterialManager* manager, uint32_t flags)
{
    ++m_backEnd.m_record.m_meshes;
    return new kz::graphics::PolygonMesh(manager, flags != 0);
}
