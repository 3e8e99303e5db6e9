// DOM parse of a generated 5 MB document (nested elements, attributes, text) beside reading the
// same bytes through the same memory stream, which is the floor any parser over that stream sits
// on, and, when it is installed, beside a widely used DOM parser given the same bytes. Prints the
// parse time as a multiple of each baseline.

#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzXMLDocument.h"
#include "kz/base/kzXMLNode.h"

#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>

#ifdef ZV_HAVE_PUGIXML
#include <pugixml.hpp>
#endif

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

namespace {

// Builds one XML text in memory and times three ways through it: summing its bytes, parsing it
// with the engine's reader, and parsing it with pugixml where that is compiled in. Before timing,
// main has checkDocument parse it and, with pugixml, compare element counts, and gives up if that
// fails. Each pass opens a fresh stream over the same string, so no pass inherits a read position.
// RatioReporter collects the times as the runs are reported, and main prints the ratios from it
// afterwards.
constexpr size_t kDocumentBytes = 5 * 1024 * 1024;

// Records of a catalogue: each an element with four attributes, a text and two child elements,
// one of them with attributes and text of its own. Only what the engine's reader accepts: values
// in double quotes, no entities, no "=" in texts.
const std::string& document()
{
    // Built once, on the first call, and kept until the program exits, so streams may point into
    // it without copying.
    static const std::string text = [] {
        std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<catalog version=\"3\">\n";
        // A fixed seed gives the same document on every run. It must not be zero, because the
        // shifts and XORs below would then yield zero for ever.
        uint32_t seed = 2463534242u;
        auto next = [&seed] {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            return seed;
        };
        static const char* const words[] = {"gravel", "apex",   "throttle", "berm",  "wheelie",
                                            "clutch", "sprocket", "ridge",  "canyon", "drift"};
        int group = 0;
        // The size is tested between groups, so the text ends slightly above 5,242,880 bytes and
        // each group is whole. A group adds 49 elements: itself and 16 items of three elements
        // each.
        while (out.size() < kDocumentBytes) {
            out += "\t<group index=\"" + std::to_string(group++) + "\">\n";
            for (int i = 0; i < 16; ++i) {
                // One draw supplies every field of an item. For r = 12345 in the first item: id
                // 12345, name clutch_0, price 2372.45, stock yes, "A apex for the canyon section",
                // size 185 by 345, and the note "berm and gravel".
                const uint32_t r = next();
                out += "\t\t<item id=\"" + std::to_string(r % 100000) + "\" name=\"" + words[r % 10] + "_" +
                       std::to_string(i) + "\" price=\"" + std::to_string(r % 9973) + "." +
                       std::to_string(r % 100) + "\" stock=\"" + (r & 1 ? "yes" : "no") + "\">";
                out += std::string("A ") + words[(r >> 4) % 10] + " for the " + words[(r >> 8) % 10] + " section";
                out += "<size w=\"" + std::to_string(r % 640) + "\" h=\"" + std::to_string(r % 480) + "\"/>";
                out += "<note lang=\"en\">" + std::string(words[(r >> 12) % 10]) + " and " + words[(r >> 16) % 10] +
                       "</note></item>\n";
            }
            out += "\t</group>\n";
        }
        out += "</catalog>\n";
        return out;
    }();
    return text;
}

kz::MemoryStream* streamOverDocument()
{
    const std::string& text = document();
    // The caller deletes the stream, while the bytes stay with the static string. The cast only
    // satisfies the constructor's parameter type; the users here just read.
    return new kz::MemoryStream(const_cast<char*>(text.data()), static_cast<int>(text.size()),
                                kz::BaseStream::FLAG_NOT_OWNER);
}

// Counts the node itself and everything below it, so a leaf gives 1. The recursion is only as deep
// as the document, four levels here; a null node is not accepted.
int countElements(const kz::XMLNode* node)
{
    int count = 1;
    for (const auto& entry : node->getChildList())
        count += countElements(entry.m_object);
    return count;
}

void streamReadFloor(benchmark::State& state)
{
    char chunk[4096];
    for (auto _ : state) {
        kz::MemoryStream* stream = streamOverDocument();
        uint64_t sum = 0;
        int n;
        // Adding up every byte makes the loop really touch the data, and DoNotOptimize keeps the
        // compiler from dropping the unused sum.
        while ((n = stream->read(chunk, sizeof(chunk))) > 0)
            for (int i = 0; i < n; ++i)
                sum += static_cast<unsigned char>(chunk[i]);
        benchmark::DoNotOptimize(sum);
        delete stream;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}

void kzDomParse(benchmark::State& state)
{
    for (auto _ : state) {
        kz::MemoryStream* stream = streamOverDocument();
        // Declared inside the loop, so each pass parses into an empty document and the time
        // includes destroying the tree.
        kz::XMLDocument parsed;
        parsed.load(stream);
        benchmark::DoNotOptimize(parsed.getRoot());
        delete stream;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}

BENCHMARK(streamReadFloor)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));
BENCHMARK(kzDomParse)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));

#ifdef ZV_HAVE_PUGIXML
// Walking siblings in pugixml also yields text nodes, so the type test is needed to get a number
// comparable with the other overload.
int countElements(const pugi::xml_node& node)
{
    int count = 1;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element)
            count += countElements(child);
    return count;
}

void pugixmlDomParse(benchmark::State& state)
{
    const std::string& text = document();
    for (auto _ : state) {
        pugi::xml_document parsed;
        // Given const text, load_buffer parses a copy of its own, so the shared string stays
        // unchanged for the next pass and the copying is part of the time.
        const pugi::xml_parse_result result = parsed.load_buffer(text.data(), text.size());
        benchmark::DoNotOptimize(result.status);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(pugixmlDomParse)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(0.5));
#endif

// Prints the usual table, then the parse time as a multiple of each baseline's time.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // Failed runs and aggregates such as means are left out. If a benchmark is repeated, the
        // last repetition overwrites the earlier ones.
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                m_times[run.run_name.function_name] = run.GetAdjustedRealTime();
    }

    // Has to be called after the benchmarks have run. A baseline that was filtered out or not
    // built is skipped, and without a kzDomParse time nothing is printed.
    void printRatios() const
    {
        const char* const baselines[] = {"streamReadFloor", "pugixmlDomParse"};
        const auto ours = m_times.find("kzDomParse");
        if (ours == m_times.end())
            return;
        std::printf("\nkzDomParse time against (lower is faster):\n");
        for (const char* baseline : baselines) {
            const auto base = m_times.find(baseline);
            if (base == m_times.end() || base->second <= 0)
                continue;
            // All the benchmarks report in milliseconds, so the units cancel: 60 ms against 4 ms
            // prints 15.00x.
            std::printf("  against %s: %.2fx the time of %s%s\n", baseline, ours->second / base->second, baseline,
                        zv::bench::targetText(0.0, zv::bench::Target{}).c_str());
        }
    }

private:
    std::map<std::string, double> m_times;
};

// Both parsers must see the whole document, or the comparison means nothing.
bool checkDocument()
{
    kz::MemoryStream* stream = streamOverDocument();
    kz::XMLDocument parsed;
    parsed.load(stream);
    delete stream;
    // The root is the only sign of success checked, since the outcome of load is not looked at.
    if (parsed.getRoot() == nullptr) {
        std::fprintf(stderr, "the generated document did not parse\n");
        return false;
    }
    const int elements = countElements(parsed.getRoot());
    std::printf("document: %zu bytes, %d elements\n", document().size(), elements);
#ifdef ZV_HAVE_PUGIXML
    pugi::xml_document other;
    if (!other.load_buffer(document().data(), document().size())) {
        std::fprintf(stderr, "the generated document did not parse with the baseline parser\n");
        return false;
    }
    // Starts at the catalog element rather than at the document node, to match what getRoot gives
    // the first count.
    const int otherElements = countElements(other.document_element());
    if (otherElements != elements) {
        std::fprintf(stderr, "element counts differ: %d against %d\n", elements, otherElements);
        return false;
    }
#endif
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Initialize removes the flags it knows from argv, so whatever is left over is reported as
    // unrecognised and ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!checkDocument())
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
