// DB load of one data tree from its binary form beside its XML text form: a collection of 2000
// objects in four sections, each object with six attributes, a child and a line of text. The
// binary form is timed twice: with names kept and with hash-only keys (as the object library
// writes its collections). Prints how many times faster each binary load is than the text load,
// by CPU time, which other work on the machine disturbs less than wall time.
//
// Only the binary form with names holds the same content as the text: element names are kept in
// both. The form with hashes drops them, so its line flatters the binary form.

#include "kz/base/kzDBLoader.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzMemoryStream.h"

#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

struct Forms {
    Bytes m_text;
    Bytes m_binaryNames;
    Bytes m_binaryHashes;
    std::unique_ptr<kz::DBNode> m_loadedText;
};

Bytes bytesOf(kz::MemoryStream& stream)
{
    return Bytes(stream.getData(), stream.getData() + stream.getSize());
}

const Forms& forms()
{
    static Forms made;
    if (!made.m_text.empty())
        return made;
    kz::DBNode collection("collection");
    for (const char* sectionName : {"categories", "containers", "decalContainers", "materials"}) {
        kz::DBNode* section = new kz::DBNode(sectionName);
        for (int i = 0; i < 500; ++i) {
            kz::DBNode* object = new kz::DBNode("object");
            const std::string id = std::to_string(100000 + i);
            object->addValue("ID", id.c_str());
            object->addValue("name", ("object_" + id).c_str());
            object->addValue("path", ("objects/" + std::string(sectionName) + "/" + id).c_str());
            object->addValue("mass", "12.5");
            object->addValue("flags", "0x1F");
            object->addValue("visible", "true");
            kz::DBNode* mesh = new kz::DBNode("mesh");
            mesh->addValue("file", ("meshes/" + id + ".mesh").c_str());
            object->addChild(mesh);
            kz::DBNode* note = new kz::DBNode("note");
            note->addValue(kz::HashKey(kz::DBLoader::kTextKey), kz::DBValue("placed by the editor"));
            object->addChild(note);
            section->addChild(object);
        }
        collection.addChild(section);
    }
    kz::MemoryStream text;
    kz::DBLoader::writeXML(&collection, &text, 0);
    made.m_text = bytesOf(text);

    // The binary forms hold the tree the text loads into, so both describe the same content.
    kz::MemoryStream in(made.m_text.data(), static_cast<int>(made.m_text.size()),
                        kz::BaseStream::FLAG_NOT_OWNER);
    kz::DBLoader loader;
    made.m_loadedText.reset(loader.load(&in));
    kz::MemoryStream names;
    kz::DBLoader::saveBinary(made.m_loadedText.get(), &names, true);
    made.m_binaryNames = bytesOf(names);
    kz::MemoryStream hashes;
    kz::DBLoader::saveBinary(made.m_loadedText.get(), &hashes, false);
    made.m_binaryHashes = bytesOf(hashes);
    return made;
}

void loadForm(benchmark::State& state, const Bytes& bytes)
{
    kz::DBLoader loader;
    for (auto _ : state) {
        kz::MemoryStream in(const_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size()),
                            kz::BaseStream::FLAG_NOT_OWNER);
        kz::DBNode* root = loader.load(&in);
        benchmark::DoNotOptimize(root);
        // Freeing the tree is the same work for both forms and not part of a load.
        state.PauseTiming();
        delete root;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void loadText(benchmark::State& state) { loadForm(state, forms().m_text); }
void loadBinaryNames(benchmark::State& state) { loadForm(state, forms().m_binaryNames); }
void loadBinaryHashes(benchmark::State& state) { loadForm(state, forms().m_binaryHashes); }

BENCHMARK(loadText)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));
BENCHMARK(loadBinaryNames)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));
BENCHMARK(loadBinaryHashes)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));

// Builds the forms before timing starts.
bool setUp()
{
    std::printf("Sizes: text %zu bytes, binary with names %zu, binary with hashes %zu\n", forms().m_text.size(),
                forms().m_binaryNames.size(), forms().m_binaryHashes.size());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"Binary load against text load of the same tree",
                        Clock::Cpu,
                        {{"binary with names (same content)", "loadBinaryNames", "loadText", Faster, atLeast(3)},
                         {"binary with hashes (names dropped)", "loadBinaryHashes", "loadText", Faster, atLeast(3)}}};
    return zvBenchMain(argc, argv, ratios, {setUp});
}
