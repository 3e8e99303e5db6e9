#pragma once

#include "kz/base/kzFactoryRegistry.h"
#include "kz/base/kzString.h"
#include "kz/graphics/kzDisplay.h"
#include "kz/graphics/kzFaceBufferData.h"
#include "kz/graphics/kzGraphicsBackEnd.h"
#include "kz/graphics/kzImageLoaderManager.h"
#include "kz/graphics/kzRect.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureDataFactory.h"
#include "kz/graphics/kzTextureDataLoadCallbackHandler.h"
#include "kz/graphics/kzTextureManager.h"
#include "kz/graphics/kzVertexBuffer.h"
#include "kz/graphics/sw/kzTextureDataSWRaw.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zvtest {

// A display with a back buffer of its size, whose frames go nowhere.
class SizedDisplay : public kz::graphics::Display {
public:
    SizedDisplay(uint32_t width, uint32_t height) : Display(width, height) {}
    void present(bool) override {}
    kz::graphics::Texture* getBackBuffer() override { return m_backBuffer; }
    // Ignored, so the display keeps the size given to its constructor.
    void resize(uint32_t, uint32_t) override {}
};

// What the recording back end saw; shared by everything it made.
struct GraphicsRecord {
    // These counters are plain ints without a lock, unlike those of TextureBackEndRecord, so the
    // doubles that share them belong on one thread.
    int m_vertexBuffers = 0;
    int m_faceBuffers = 0;
    // Counts attempts: a refused upload is included.
    int m_uploads = 0;
    int m_meshes = 0;
    // Names in the order they were asked for, repeats included.
    std::vector<std::string> m_shaderRequests;
    // Uploads answer false while this is set.
    bool m_refuseUploads = false;
};

// Keeps a copy of the bytes it was created from, so a test can check vertex data after the
// caller's memory has gone.
class RecordingVertexBuffer : public kz::graphics::VertexBuffer {
public:
    bool createFromMemory(kz::graphics::Shader*, uint32_t, const void* data, uint32_t byteCount) override
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        // Replaces what an earlier call stored; a byteCount of 0 leaves the vector empty. The
        // shader and the second argument are not kept.
        m_bytes.assign(bytes, bytes + byteCount);
        return true;
    }
    std::vector<uint8_t> m_bytes;
};

// Keeps the indices of the last accepted upload and counts attempts in the shared record.
class RecordingFaceBufferData : public kz::graphics::FaceBufferData {
public:
    RecordingFaceBufferData(kz::graphics::IndexBuffer* owner, GraphicsRecord& record)
        : FaceBufferData(owner), m_record(record)
    {
    }
    bool upload(const uint16_t* indices, int32_t indexCount) override
    {
        ++m_record.m_uploads;
        // The refusal comes after the count and before the copy. If 6 indices were accepted and a
        // second upload is refused, m_uploads is 2 and m_indices still holds the first 6.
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
    // Gets the whole back end, not just the record, because createShader needs m_makeShader too.
    kz::graphics::ResourceFactory* createResourceFactory() override { return new Resources(*this); }

    GraphicsRecord m_record;
    // Looked up anew at each createShader call, so replacing it during a test affects the shaders
    // requested afterwards. It must hold a callable: calling an empty std::function throws.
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
        // Only declared here; the body stands at the end of the header, after the include of
        // kzPolygonMesh.h.
        kz::graphics::PolygonMesh* createPolygonMesh(kz::graphics::MaterialManager* manager, uint32_t flags) override;
        kz::graphics::Shader* createShader(kz::graphics::MaterialManager*, const kz::String& name) override
        {
            // Recorded before the maker runs, so a creation that fails still shows up as a
            // request. A null name is stored as an empty string, since building a std::string from
            // a null pointer is undefined.
            m_backEnd.m_record.m_shaderRequests.emplace_back(name.getData() != nullptr ? name.getData() : "");
            return m_backEnd.m_makeShader(name);
        }
        RecordingBackEnd& m_backEnd;
    };
};

// Counts the renderers it makes and its own destruction.
class RecordingRendererFactory : public kz::graphics::ShaderRendererFactoryBase {
public:
    // Both counters belong to the test and must outlive the factory, because its destructor still
    // writes to one of them.
    RecordingRendererFactory(int& created, int& destroyed) : m_created(created), m_destroyed(destroyed) {}
    ~RecordingRendererFactory() override { ++m_destroyed; }
    kz::graphics::ShaderRenderer* create(kz::graphics::Shader*) override
    {
        ++m_created;
        // The pass is built with null whatever shader was asked for, so nothing in it leads back
        // to that shader.
        return new IdlePass(nullptr);
    }
    struct IdlePass : kz::graphics::ShaderRenderer {
        using ShaderRenderer::ShaderRenderer;
        void setupObject(kz::graphics::engine::SceneRenderer*, kz::graphics::Material*, kz::graphics::GraphicsObject*,
                         kz::graphics::PolygonMesh*, int32_t, uint32_t, uint32_t, uint32_t) override
        {
        }
        void setupPass(const void*, uint8_t) override {}
    };

private:
    int& m_created;
    int& m_destroyed;
};

// A texture manager that answers every call with nothing; tests override what they watch.
class IdleTextureManager : public kz::graphics::TextureManager {
public:
    kz::graphics::Texture* createTexture(int32_t, int32_t, uint32_t, int32_t, uint32_t) override { return nullptr; }
    kz::graphics::Texture* getTexture(const char*, uint32_t, bool) override { return nullptr; }
    kz::graphics::Texture* createTextureOfType(int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t, uint32_t) override
    {
        return nullptr;
    }
    kz::graphics::TextureDataFactory* getFactory() const override { return nullptr; }
    kz::graphics::TextureCache* getCache() const override { return nullptr; }
    void removeTexture(kz::graphics::Texture*) override {}
    void evictUnreferenced(int32_t) override {}
    void setSynchronousLoading(bool) override {}
    void addNameAlias(const char*, const char*) override {}
    void removeNameAlias(const char*) override {}
    void clearNameAliases() override {}
    void requestAll() override {}
    void unloadAll() override {}
    TextureNode* lockTextureList() override { return nullptr; }
    void unlockTextureList() override {}
};

// What the recording texture back end saw; shared by every factory and data it made.
struct TextureBackEndRecord {
    // Atomic, so it can be read without taking m_lock, which guards m_updates.
    std::atomic<int> m_createData{0};
    std::mutex m_lock;
    std::vector<kz::graphics::Rect> m_updates;

    // Returns a copy made under the lock, so a test can walk the list while another thread goes on
    // recording.
    std::vector<kz::graphics::Rect> updates()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_updates;
    }
};

// Software pixels that record the rectangles the renderer is asked to upload.
class RecordingTextureData : public kz::graphics::TextureDataSWRaw {
public:
    RecordingTextureData(kz::graphics::Texture& texture, TextureBackEndRecord& record)
        : TextureDataSWRaw(texture), m_record(record)
    {
    }
    void updateRegion(const kz::graphics::Rect* rect) override
    {
        std::lock_guard<std::mutex> hold(m_record.m_lock);
        // A null rect is stored as a value-initialised Rect, so the call still adds an entry, but
        // that entry looks the same as one made by passing such a Rect.
        m_record.m_updates.push_back(rect != nullptr ? *rect : kz::graphics::Rect{});
    }

private:
    TextureBackEndRecord& m_record;
};

// A software back end: file textures (kind 0) load through the image loaders at once, kinds 1 to 3
// get recording software pixels; each is reported to the handler. A file that does not load is not
// reported, as a back end that never finishes.
class RecordingTextureDataFactory : public kz::graphics::TextureDataFactory {
public:
    RecordingTextureDataFactory(kz::graphics::TextureDataLoadCallbackHandler* handler, TextureBackEndRecord& record,
                                kz::graphics::ImageLoaderManager& loaders)
        : m_handler(handler), m_record(record), m_loaders(loaders)
    {
    }
    void setOption(int32_t option) override { m_option = option; }
    std::unique_ptr<kz::graphics::ImageInformation> getImageSize(const char* name) override
    {
        // Null from the loader is passed on as a null result. Otherwise the size and format are
        // copied out before release() gives up the reference to the header texture.
        kz::graphics::Texture* header = m_loaders.loadImageInformation(name);
        if (header == nullptr)
            return nullptr;
        auto information = std::make_unique<kz::graphics::ImageInformation>();
        information->m_width = header->getWidth();
        information->m_height = header->getHeight();
        information->m_format = header->getFormat();
        header->release();
        return information;
    }
    void createData(kz::graphics::Texture* texture, bool) override
    {
        // Counted before the outcome is known, so loads that fail and storages that get no data
        // are included.
        ++m_record.m_createData;
        const int32_t storage = texture->getStorage();
        if (storage == kz::graphics::TextureStorageFile) {
            // A failed load returns here, before the handler is called.
            if (m_loaders.loadImageInto(*texture, texture->getName().getData()) == nullptr)
                return;
        } else if (storage <= kz::graphics::TextureStorageTarget) {
            // Attaches itself as the texture's data.
            new RecordingTextureData(*texture, m_record);
        } else {
            // A storage above TextureStorageTarget ends here: it was counted, but gets no data and
            // no callback.
            return;
        }
        // Runs inside createData, on the caller's thread, so the handler has been told before the
        // call returns.
        m_handler->onTextureDataLoaded(texture);
    }

    // The last value passed to setOption, or 256 if there was none.
    int32_t m_option = 256;

private:
    kz::graphics::TextureDataLoadCallbackHandler* m_handler;
    TextureBackEndRecord& m_record;
    kz::graphics::ImageLoaderManager& m_loaders;
};

// Binds the record and the loaders ahead of time, so that the handler, known only when create() is
// called, is the one thing still to be supplied. Factories made by the same object add to the same
// record.
class RecordingTextureDataFactoryFactory : public kz::graphics::TextureDataFactoryFactory {
public:
    RecordingTextureDataFactoryFactory(TextureBackEndRecord& record, kz::graphics::ImageLoaderManager& loaders)
        : m_record(record), m_loaders(loaders)
    {
    }
    kz::graphics::TextureDataFactory* create(kz::graphics::TextureDataLoadCallbackHandler* handler) override
    {
        return new RecordingTextureDataFactory(handler, m_record, m_loaders);
    }

private:
    TextureBackEndRecord& m_record;
    kz::graphics::ImageLoaderManager& m_loaders;
};

} // namespace zvtest

#include "kz/graphics/kzPolygonMesh.h"

// Marked inline because the definition sits in a header that several test sources may include.
inline kz::graphics::PolygonMesh* zvtest::RecordingBackEnd::Resources::createPolygonMesh(
    kz::graphics::MaterialManager* manager, uint32_t flags)
{
    ++m_backEnd.m_record.m_meshes;
    // The flags shrink to a yes or no: 0 gives false, while 1 and 4 both give true.
    return new kz::graphics::PolygonMesh(manager, flags != 0);
}
