// Loading generated object files through the object manager (a version 4 file with file-backed
// meshes, whose vertex and index blocks are skipped, and a version 2 file whose vertex records are
// read and packed), beside reading the same bytes with fread. Then a cached createObject hit beside
// a std::unordered_map find of the same name.
#include "kz/base/kzString.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/kzObjectManager.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"

#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// A byte buffer with one append method per field type, used to lay out both object files by hand.
// Numbers are copied as the host holds them in memory, so their byte order is the host's, and
// fields follow each other without padding.
struct Bytes {
    std::vector<uint8_t> data;
    void raw(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        data.insert(data.end(), b, b + n);
    }
    void u8(uint8_t v) { data.push_back(v); }
    void u16(uint16_t v) { raw(&v, 2); }
    void u32(uint32_t v) { raw(&v, 4); }
    void f32(float v) { raw(&v, 4); }
    // Writes a 32-bit length and then the characters without a terminator, so "visible" takes 4 +
    // 7 = 11 bytes.
    void text(const char* s)
    {
        u32(static_cast<uint32_t>(std::strlen(s)));
        raw(s, std::strlen(s));
    }
    void key(uint32_t hash) { u32(hash), u16(0); }
    // Copies exactly five characters, so an id must have at least that many.
    void chunk(const char* id) { u8(1), raw(id, 5); }
    // Both callers pass 9, which gives 0 0 0, -1 -1 -1, 1 1 1 after the three words: 12 + 36 = 48
    // bytes.
    void head(int floats)
    {
        u32(7), u32(0), u32(0);
        for (int i = 0; i < floats; ++i)
            f32(i < 3 ? 0.0f : (i < 6 ? -1.0f : 1.0f));
    }
};

constexpr int kMeshes = 32;
constexpr int kVertices = 2000;
constexpr int kTriangles = 3000;

std::vector<uint8_t> fileBackedFile()
{
    Bytes b;
    b.raw("OBJ", 3);
    b.chunk("VER01"), b.u32(4);
    b.chunk("LR004"), b.f32(1), b.f32(1), b.f32(1), b.text("visible"), b.head(9);
    b.u32(kMeshes);
    for (int m = 0; m < kMeshes; ++m) {
        b.key(0x1234u + m), b.u8(1), b.u8(0), b.u16(kVertices);
        // The size written first must match the block after it. resize keeps the earlier bytes and
        // fills just the new ones, here 2000 * 16 = 32000. With 18000 index bytes and 18 bytes of
        // fields, a mesh takes 50018 bytes.
        b.u32(kVertices * 16), b.data.resize(b.data.size() + kVertices * 16, 0x3C);
        b.u32(kTriangles), b.data.resize(b.data.size() + kTriangles * 6, 0x01);
    }
    b.u8(0);
    return b.data;
}

std::vector<uint8_t> legacyFile()
{
    Bytes b;
    b.raw("OBJ", 3);
    b.chunk("VER01"), b.u32(2);
    b.chunk("LR002"), b.f32(1), b.f32(1), b.f32(1), b.text("visible"), b.head(9);
    b.u32(kMeshes / 4);
    for (int m = 0; m < kMeshes / 4; ++m) {
        b.u32(0), b.u8(1), b.u8(0), b.u16(kVertices);
        // Each vertex is 35 bytes: eight floats and three zero bytes. The floats of vertex 5 run
        // from 5 to 12.
        for (int v = 0; v < kVertices; ++v) {
            for (int f = 0; f < 8; ++f)
                b.f32(static_cast<float>(v + f));
            b.u16(0), b.u8(0);
        }
        b.u32(kTriangles);
        // A triangle is 18 bytes: the indices 0, 1, 2 and twelve zero bytes. The commas join the
        // four calls into one statement, the whole loop body; with semicolons and no braces only
        // the first would repeat.
        for (int t = 0; t < kTriangles; ++t)
            b.u16(0), b.u16(1), b.u16(2), b.data.resize(b.data.size() + 12, 0);
        b.u8(0);
    }
    b.u32(0);
    b.u8(0);
    return b.data;
}

struct Fixture {
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "zv-object-files";
    std::string fileBacked;
    std::string legacy;
    kz::file::FileManager* files = nullptr;
    kz::graphics::engine::ObjectManager* objects = nullptr;

    Fixture()
    {
        std::filesystem::create_directories(folder);
        fileBacked = write("filebacked.obj", fileBackedFile());
        legacy = write("legacy.obj", legacyFile());
        // When a file manager already exists, files stays null, so the delete in the destructor
        // does nothing and leaves that manager alone.
        files = kz::file::g_fileManager != nullptr ? nullptr : kz::file::createFileManager();
        objects = new kz::graphics::engine::ObjectManager();
    }
    ~Fixture()
    {
        // Teardown reverses the order of creation, so the object manager goes while the file
        // manager still exists.
        delete objects;
        delete files;
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string write(const char* name, const std::vector<uint8_t>& bytes)
    {
        const std::string path = (folder / name).string();
        FILE* out = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
        return path;
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// LoadObjectFile and ReadFileBytes both pick their file here, so equal arguments compare the same
// bytes. Any value other than 0 selects the version 2 file.
const std::string& pathOf(int64_t which)
{
    return which == 0 ? fixture().fileBacked : fixture().legacy;
}

void LoadObjectFile(benchmark::State& state)
{
    const kz::String path(pathOf(state.range(0)).c_str());
    const kz::String marker("collision");
    const auto size = static_cast<int64_t>(std::filesystem::file_size(pathOf(state.range(0))));
    for (auto _ : state) {
        kz::graphics::PolygonMeshContainer* container = fixture().objects->createObject(path, marker);
        if (container == nullptr) {
            // SkipWithError does not leave the loop by itself; without the break, release() below
            // would be called on a null pointer.
            state.SkipWithError("not loaded");
            break;
        }
        container->release();
    }
    state.SetBytesProcessed(state.iterations() * size);
}
BENCHMARK(LoadObjectFile)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void ReadFileBytes(benchmark::State& state)
{
    const std::string& path = pathOf(state.range(0));
    const auto size = static_cast<size_t>(std::filesystem::file_size(path));
    std::vector<uint8_t> buffer(size);
    for (auto _ : state) {
        FILE* in = std::fopen(path.c_str(), "rb");
        const size_t got = std::fread(buffer.data(), 1, size, in);
        std::fclose(in);
        benchmark::DoNotOptimize(got);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}
BENCHMARK(ReadFileBytes)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void CachedCreateObject(benchmark::State& state)
{
    const kz::String path(fixture().fileBacked.c_str());
    const kz::String marker("collision");
    // This reference is held across the loop, so the release in each pass is not the last one and
    // the container stays loaded for the next call. LoadObjectFile keeps no such reference between
    // passes.
    kz::graphics::PolygonMeshContainer* held = fixture().objects->createObject(path, marker);
    for (auto _ : state) {
        kz::graphics::PolygonMeshContainer* container = fixture().objects->createObject(path, marker);
        benchmark::DoNotOptimize(container);
        container->release();
    }
    held->release();
}
BENCHMARK(CachedCreateObject);

void UnorderedMapFind(benchmark::State& state)
{
    std::unordered_map<std::string, int> names;
    for (int i = 0; i < 64; ++i)
        names.emplace(fixture().folder.string() + "/object" + std::to_string(i) + ".obj", i);
    names.emplace(fixture().fileBacked, 64);
    // A separate copy of the key, so a match has to compare characters rather than find the same
    // string object.
    const std::string name = fixture().fileBacked;
    for (auto _ : state) {
        auto found = names.find(name);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(UnorderedMapFind);

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    // The quoted names must match the registered functions, with the Arg value after the slash.
    const Ratios ratios{"Object files against reading their bytes; a cached hit against a map find",
                        Clock::Real,
                        {{"load v4 file-backed", "LoadObjectFile/0", "ReadFileBytes/0", TimeOf},
                         {"load v2 legacy", "LoadObjectFile/1", "ReadFileBytes/1", TimeOf},
                         {"cached createObject hit", "CachedCreateObject", "UnorderedMapFind", TimeOf}}};
    // The first call to fixture() writes both files and creates the managers, which keeps that
    // work out of the benchmarks.
    return zvBenchMain(argc, argv, ratios, {[] { return fixture().objects != nullptr; }});
}
