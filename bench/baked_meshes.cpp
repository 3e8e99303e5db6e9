// Baking 200 source meshes (200,000 vertices of position, texture coordinates and a packed normal)
// into a baked object's container, beside a plain loop that transforms the same vertex bytes and
// concatenates them; and baking them into a baked mesh file, beside deflating the same bytes at
// the file's level with zlib alone.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "kz/base/kzMatrix.h"
#include "kz/base/kzString.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/kzBakedMeshObject.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/kzGraphicsBackEnd.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzPolygonMeshCached.h"
#include "kz/graphics/kzShader.h"
#include "kz/system/kzServiceRegistry.h"

#include "zvBenchRatio.h"

namespace {

constexpr int kMeshes = 200;
constexpr int kVerticesPerMesh = 1000;
// Twelve bytes of position, eight of texture coordinates and four of packed normal. The element
// sizes given to the shader and the copies in setUp must add up to the same 24.
constexpr int kStride = 24;

// Supplies just what the set-up asks for, meshes and a shader with a vertex layout, and returns
// null for the vertex and face buffer factories, so no graphics device is involved.
struct ShaderBackEnd : kz::graphics::GraphicsBackEnd {
    struct Resources : kz::graphics::ResourceFactory {
        kz::graphics::PolygonMesh* createPolygonMesh(kz::graphics::MaterialManager* manager, uint32_t flags) override
        {
            return new kz::graphics::PolygonMesh(manager, flags != 0);
        }
        kz::graphics::Shader* createShader(kz::graphics::MaterialManager*, const kz::String& name) override
        {
            auto* shader = new kz::graphics::Shader(name);
            // The elements are added in the order in which setUp lays out the bytes of a vertex:
            // position at 0, texture coordinates at 12, normal at 20.
            shader->addVertexElement(kz::graphics::VertexElement{kz::HashKey("POSITION"), 0, 2, 0, 0}, 12);
            shader->addVertexElement(kz::graphics::VertexElement{kz::HashKey("TEXCOORDS"), 0, 1, 0, 0}, 8);
            shader->addVertexElement(kz::graphics::VertexElement{kz::HashKey("NORMAL"), 0, 15, 0, 0}, 4);
            return shader;
        }
    };
    kz::graphics::VertexBufferFactory* createVertexBufferFactory() override { return nullptr; }
    kz::graphics::FaceBufferDataFactory* createFaceBufferDataFactory() override { return nullptr; }
    kz::graphics::ResourceFactory* createResourceFactory() override { return new Resources(); }
};

// Members are built in the order of declaration and destroyed in reverse, so the registry and the
// back end exist before the material manager that takes the back end's address, and outlive it.
struct Fixture {
    kz::ServiceRegistry services;
    ShaderBackEnd backEnd;
    kz::graphics::MaterialManager materials{0, &backEnd};
    kz::file::FileManager* files = nullptr;
    std::filesystem::path folder;
    std::filesystem::path previous;
    kz::graphics::engine::BakedMeshObject* baked = nullptr;
    std::vector<uint8_t> vertices; // every mesh's vertex bytes, in order
    std::vector<uint8_t> indices;  // every mesh's index bytes, in order
    std::vector<kz::Matrix<float>> worlds;
};

// Returns a reference to the pointer, so setUp can fill it in. The fixture lives on the heap and
// goes when tearDown deletes it, not at static destruction.
Fixture*& fixture()
{
    static Fixture* instance = nullptr;
    return instance;
}

bool setUp()
{
    auto* f = new Fixture();
    fixture() = f;
    // A file manager that already exists is used as it is. The member then stays null, and the
    // delete in tearDown does nothing.
    if (kz::file::g_fileManager == nullptr)
        f->files = kz::file::createFileManager();
    kz::registerService(&f->materials, kz::ServiceMaterialManager);
    // The process id keeps runs that happen at the same time out of each other's files.
    f->folder = std::filesystem::temp_directory_path() / ("zv-bench-baked-" + std::to_string(getpid()));
    std::filesystem::create_directories(f->folder / "bakedmeshes");
    f->previous = std::filesystem::current_path();
    // The meshes name their source by the relative path source.bin, so the working directory has
    // to be this folder while they are in use.
    std::filesystem::current_path(f->folder);

    // One source file: each mesh's vertices, then its indices.
    std::vector<uint8_t> file;
    std::vector<uint32_t> offsets;
    for (int m = 0; m < kMeshes; ++m) {
        // A mesh takes 24,000 bytes of vertices and 998 * 6 = 5,988 bytes of indices, so mesh 1
        // starts at 29,988 and mesh 2 at 59,976.
        offsets.push_back(static_cast<uint32_t>(file.size()));
        for (int v = 0; v < kVerticesPerMesh; ++v) {
            // Positions form a grid 37 vertices wide, with the mesh number as the third
            // coordinate; both texture coordinates run from 0 to 1.
            const float vertex[5] = {float(v % 37), float(v / 37), float(m), float(v % 11) / 10.0f, float(v % 13) / 12.0f};
            const uint32_t normal = 511u << 20;
            const size_t at = file.size();
            file.resize(at + kStride);
            std::memcpy(file.data() + at, vertex, 20);
            std::memcpy(file.data() + at + 20, &normal, 4);
        }
        // Has to come before the indices are appended, as it takes the last 24,000 bytes of the
        // file as this mesh's vertices.
        f->vertices.insert(f->vertices.end(), file.end() - kVerticesPerMesh * kStride, file.end());
        // Each triangle starts one vertex after the last, giving 998 for 1,000 vertices. The
        // indices count from the mesh's own first vertex.
        for (int t = 0; t + 2 < kVerticesPerMesh; ++t) {
            const uint16_t triangle[3] = {uint16_t(t), uint16_t(t + 1), uint16_t(t + 2)};
            const size_t at = file.size();
            file.resize(at + 6);
            std::memcpy(file.data() + at, triangle, 6);
        }
        f->indices.insert(f->indices.end(), file.end() - (kVerticesPerMesh - 2) * 6, file.end());
    }
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // mesh refers to it.
    std::ofstream("source.bin", std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));

    kz::graphics::Material* material = f->materials.getMaterial(kz::String("bench"));
    kz::graphics::Shader* shader = f->materials.getShader(kz::String("shaders/bench"));
    material->setShader(shader);
    auto* holder = new kz::graphics::engine::DummyObject();
    for (int m = 0; m < kMeshes; ++m) {
        auto* mesh = new kz::graphics::PolygonMeshCached(&f->materials);
        mesh->setPath(kz::String("source.bin"));
        mesh->setVertexRange(offsets[m], kVerticesPerMesh * kStride);
        // The indices follow directly on the vertices of the same mesh, as written above.
        mesh->setIndexRange(offsets[m] + kVerticesPerMesh * kStride, (kVerticesPerMesh - 2) * 6);
        mesh->setAtlasRect(0.0f, 0.0f, 1.0f, 1.0f);
        mesh->setMaterial(material);
        auto* container = new kz::graphics::PolygonMeshContainer();
        container->addMesh(0, mesh, {0, 0, 0, 0}, 0.0f, 1024.0f, true);
        // The local reference is dropped once the new owner has the object; the container, the
        // object and the holder below are handled the same way.
        mesh->release();
        auto* object = new kz::graphics::engine::MeshObject();
        object->setMesh(container);
        container->release();
        // Places the meshes 20 to a row, 10 units apart: mesh 45 goes to (50, 0, 20).
        object->setPosition({float(m % 20) * 10.0f, 0.0f, float(m / 20) * 10.0f});
        holder->addChild(object);
        object->release();
    }
    // The world matrices read below are up to date only after this call. They are stored in child
    // order, so worlds[m] belongs to the vertex bytes of mesh m.
    holder->updateTransformMatrix();
    for (int m = 0; m < kMeshes; ++m)
        f->worlds.push_back(holder->getChild(m)->getTransformMatrix());
    // Released only after the last mesh has been given the material.
    shader->release();
    material->release();
    f->baked = new kz::graphics::engine::BakedMeshObject();
    f->baked->setName(kz::HashKey("bench", true));
    f->baked->updateTransformMatrix();
    f->baked->addSourceObject(holder);
    holder->release();
    return true;
}

void tearDown()
{
    Fixture* f = fixture();
    f->baked->release();
    // The order matters: the process leaves the folder before it is removed, and the material
    // manager is unregistered before it is destroyed along with the fixture.
    std::filesystem::current_path(f->previous);
    std::filesystem::remove_all(f->folder);
    kz::unregisterService(kz::ServiceMaterialManager);
    delete f->files;
    delete f;
}

void bakeContainer(benchmark::State& state)
{
    for (auto _ : state)
        fixture()->baked->bake(false, 0.0f);
    // Counts the 4,800,000 vertex bytes and leaves out the indices, as the other three benchmarks
    // do, so their rates can be compared.
    state.SetBytesProcessed(state.iterations() * int64_t(fixture()->vertices.size()));
}

// The floor of merging: every position moved by its object's matrix, every index shifted, all
// appended to one vertex and one index array.
void transformConcatenate(benchmark::State& state)
{
    const Fixture& f = *fixture();
    for (auto _ : state) {
        std::vector<uint8_t> vertices;
        std::vector<uint16_t> indices;
        // A small start, far below the 4,800,000 bytes reached at the end, so growing the arrays
        // is part of the measured time.
        vertices.reserve(4096);
        indices.reserve(4096);
        for (int m = 0; m < kMeshes; ++m) {
            const uint8_t* source = f.vertices.data() + size_t(m) * kVerticesPerMesh * kStride;
            const size_t start = vertices.size();
            vertices.insert(vertices.end(), source, source + kVerticesPerMesh * kStride);
            for (int v = 0; v < kVerticesPerMesh; ++v) {
                float p[3];
                uint8_t* at = vertices.data() + start + size_t(v) * kStride;
                // The positions sit in a byte array, so they are copied out to floats and back
                // instead of being read through a cast pointer.
                std::memcpy(p, at, 12);
                // Only the first 12 bytes of a vertex change; the texture coordinates and the
                // normal stay as they were copied.
                const kz::Vector3<float> moved = f.worlds[m].transformVector({p[0], p[1], p[2]});
                std::memcpy(at, &moved.x, 4);
                std::memcpy(at + 4, &moved.y, 4);
                std::memcpy(at + 8, &moved.z, 4);
            }
            const uint8_t* index = f.indices.data() + size_t(m) * (kVerticesPerMesh - 2) * 6;
            for (int i = 0; i < (kVerticesPerMesh - 2) * 3; ++i) {
                uint16_t value;
                std::memcpy(&value, index + 2 * i, 2);
                // Shifts the index by the vertices of the meshes before it: index 5 of mesh 3
                // becomes 3005.
                indices.push_back(uint16_t(value + m * kVerticesPerMesh));
            }
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(f.vertices.size()));
}

void bakeFile(benchmark::State& state)
{
    for (auto _ : state)
        fixture()->baked->bake(true, 0.0f);
    state.SetBytesProcessed(state.iterations() * int64_t(fixture()->vertices.size()));
}

// Deflating the merged bytes at level 2 with zlib itself, as the file holds them.
void compressSameBytes(benchmark::State& state)
{
    const Fixture& f = *fixture();
    // Sized for the worst case of the vertex bytes. The index bytes, 1,197,600 in all, are fewer,
    // so the same buffer serves for them.
    std::vector<Bytef> packed(compressBound(uLong(f.vertices.size())));
    for (auto _ : state) {
        // compress2 takes the buffer's capacity in this variable and returns the packed size in
        // it, so it is set anew for each call.
        uLongf size = uLongf(packed.size());
        compress2(packed.data(), &size, f.vertices.data(), uLong(f.vertices.size()), 2);
        uLongf indexSize = uLongf(packed.size());
        // Overwrites the packed vertices, which are no longer needed: the sizes alone are kept.
        compress2(packed.data(), &indexSize, f.indices.data(), uLong(f.indices.size()), 2);
        benchmark::DoNotOptimize(size + indexSize);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(f.vertices.size()));
}

BENCHMARK(bakeContainer)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));
BENCHMARK(transformConcatenate)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));
BENCHMARK(bakeFile)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));
BENCHMARK(compressSameBytes)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    // Pairs each bake with its floor. The quoted names must match the functions registered with
    // BENCHMARK above.
    const Ratios ratios{"Baking 200 meshes of 1,000 vertices",
                        Clock::Real,
                        {{"bake into the container", "bakeContainer", "transformConcatenate", TimeOf},
                         {"bake into a file", "bakeFile", "compressSameBytes", TimeOf}}};
    return zvBenchMain(argc, argv, ratios, {setUp, tearDown});
}
