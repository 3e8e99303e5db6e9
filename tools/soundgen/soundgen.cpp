// soundgen <output folder> <project.xml>: writes the game's sound project and its banks,
// "soundsystem/win/<project>.fev" and one ".pak" per bank (the names the sound service opens:
// lower case, ".fsb" stored as ".pak"), each event sounding a generated placeholder.

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzXMLAttribute.h"
#include "kz/base/kzXMLDocument.h"
#include "kz/base/kzXMLNode.h"
#include "kz/base/kzXMLParser.h"
#include "kz/soundsystem/events/kzEventProject.h"
#include "tools/soundgen/ProjectWriter.h"
#include "tools/soundgen/SoundSynth.h"
#include "tools/soundgen/VorbisEncoder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using kz::XMLNode;
using namespace kz::soundsystem;

// The fallback stands in when the attribute is missing or has no value object. The text is
// returned as a copy, independent of the XML document.
std::string attribute(const XMLNode& node, const char* name, const char* fallback = "")
{
    const kz::XMLAttribute* found = node.findAttribute(name);
    return found != nullptr && found->getValue() != nullptr ? found->getValue()->getData() : fallback;
}

// Empty text counts as absent and gives the fallback. Otherwise the whole text must parse: "0.5"
// is 0.5, while "0.5s" throws, and main reports the message and stops before writing a file.
float number(const XMLNode& node, const char* name, float fallback)
{
    const std::string text = attribute(node, name);
    if (text.empty())
        return fallback;
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0')
        throw std::runtime_error("not a number: " + std::string(name) + "=\"" + text + "\"");
    return value;
}

// Splits at whitespace, so text with other separators must have them replaced first, as addEvent
// does with the commas of curve points. Empty text gives an empty list; reverbOf and addSample
// check for that themselves.
std::vector<float> numbers(const std::string& text)
{
    std::vector<float> values;
    std::istringstream in(text);
    std::string piece;
    while (in >> piece)
        values.push_back(std::strtof(piece.c_str(), nullptr));
    return values;
}

// Visits direct children alone, in list order. That order matters: banks, categories, groups and
// events are numbered by the order in which they are visited. An exception from the visitor ends
// the walk and reaches main.
template <typename Visit>
void forChildren(const XMLNode& node, const char* name, Visit visit)
{
    for (auto* entry = node.getChildList().getHead(); entry != nullptr; entry = entry->m_next) {
        const XMLNode* child = entry->m_value.m_object;
        if (child != nullptr && child->getName() == name)
            visit(*child);
    }
}

// The project refers to things by position, the XML by name. A name listed twice resolves to its
// first position, and an unknown one throws instead of yielding a bad index.
int16_t indexOf(const std::vector<std::string>& names, const std::string& name, const char* what)
{
    const auto found = std::find(names.begin(), names.end(), name);
    if (found == names.end())
        throw std::runtime_error(std::string("unknown ") + what + " \"" + name + "\"");
    return static_cast<int16_t>(found - names.begin());
}

// The 31 reverb fields from their text, through the reader every project is read with.
platform::sound::ReverbProperties reverbOf(const std::string& text)
{
    const std::vector<float> values = numbers(text);
    // The loop below indexes 31 values and fills a buffer of exactly 31 * 4 = 124 bytes, so a
    // different count must stop here.
    if (values.size() != 31)
        throw std::runtime_error("a reverb needs 31 fields");
    // Positions of the fields stored as integers. The type matters although both kinds take four
    // bytes: a 1 written as a float has the bits 0x3F800000, which an integer read would take as
    // 1065353216.
    static const int kIntegers[] = {0, 1, 4, 5, 6, 10, 15, 30};
    unsigned char bytes[31 * 4];
    kz::ByteWriter out(bytes, sizeof(bytes));
    for (int i = 0; i < 31; ++i) {
        if (std::find(std::begin(kIntegers), std::end(kIntegers), i) != std::end(kIntegers))
            out.i32(static_cast<int32_t>(values[static_cast<size_t>(i)]));
        else
            out.f32(values[static_cast<size_t>(i)]);
    }
    platform::sound::ReverbProperties properties;
    kz::ByteReader in(bytes, sizeof(bytes));
    readReverbProperties(in, properties);
    return properties;
}

// "Bikes.FSB" becomes "bikes.pak". Lowering the case comes first, so that the search for ".fsb"
// also finds upper-case endings. A name without ".fsb", such as the project's ".fev", changes in
// case alone.
std::string packName(std::string bank)
{
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char outside ASCII may hold.
    std::transform(bank.begin(), bank.end(), bank.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (size_t at = bank.find(".fsb"); at != std::string::npos; at = bank.find(".fsb", at))
        bank.replace(at, 4, ".pak");
    return bank;
}

// Collects the project description and the sample data side by side: m_banks[i] holds the samples
// of the bank named m_project.m_banks[i]. Call build once, before reading either getter; if it
// throws, both may be partly filled.
class Builder {
public:
    // Each kind of element gets its own pass over the root's children, so their order in the XML
    // is free between kinds. The order of the passes is not: addEvent checks bank numbers and
    // looks up categories and music parameters, so groups come last.
    void build(const XMLNode& root)
    {
        m_project.m_name = attribute(root, "name");
        forChildren(root, "bank", [&](const XMLNode& bank) { m_project.m_banks.push_back(attribute(bank, "name")); });
        // One empty list per bank, made before the events, because addSample appends to a list by
        // its number.
        m_banks.resize(m_project.m_banks.size());
        forChildren(root, "category", [&](const XMLNode& category) { addCategory(category, -1); });
        forChildren(root, "music", [&](const XMLNode& music) {
            m_project.m_musicParameters.push_back({attribute(music, "name"), static_cast<uint32_t>(number(music, "id", 0.0f)),
                                                   number(music, "value", 0.0f)});
        });
        forChildren(root, "reverb", [&](const XMLNode& reverb) {
            m_project.m_reverbPresets.push_back({attribute(reverb, "name"), reverbOf(attribute(reverb, "fields"))});
        });
        forChildren(root, "group", [&](const XMLNode& group) {
            m_project.m_groups.push_back(attribute(group, "name"));
            // The group was pushed just above, so its index is the size less one.
            forChildren(group, "event", [&](const XMLNode& event) { addEvent(event, static_cast<uint16_t>(m_project.m_groups.size() - 1)); });
        });
    }

    const EventProjectData& project() const { return m_project; }
    const std::vector<std::vector<soundgen::BankSample>>& banks() const { return m_banks; }

private:
    // Stores the parent ahead of its children, so a parent's index is lower than theirs. A
    // top-level category has parent -1; if it lands at index 0, its first child gets index 1 and
    // parent 0.
    void addCategory(const XMLNode& node, int16_t parent)
    {
        m_project.m_categories.push_back({attribute(node, "name"), parent, number(node, "volume", 1.0f)});
        // Kept as an index, since the recursive calls grow the vector and could leave a reference
        // to this entry dangling.
        const auto self = static_cast<int16_t>(m_project.m_categories.size() - 1);
        forChildren(node, "category", [&](const XMLNode& child) { addCategory(child, self); });
    }

    // Resolves the event's names to indexes, then makes one layer and one sample for each "sound"
    // child.
    void addEvent(const XMLNode& node, uint16_t group)
    {
        EventDef event;
        event.m_name = attribute(node, "name");
        // Ids start at 1 and run on across groups. Inserting an event in the XML therefore shifts
        // the ids of all events after it.
        event.m_systemId = static_cast<uint32_t>(m_project.m_events.size() + 1);
        event.m_group = group;
        std::vector<std::string> categories;
        for (const auto& category : m_project.m_categories)
            categories.push_back(category.m_name);
        // An event without a category needs one called "Default" in the project, or indexOf
        // throws.
        event.m_category = static_cast<uint16_t>(indexOf(categories, attribute(node, "category", "Default"), "category"));
        event.m_volume = number(node, "volume", 1.0f);
        event.m_maxPlaybacks = static_cast<uint16_t>(number(node, "maxplaybacks", 2.0f));
        const bool loop = number(node, "loop", 0.0f) != 0.0f;
        event.m_flags = static_cast<uint8_t>((number(node, "is3d", 0.0f) != 0.0f ? EventDef::kFlag3D : 0) | (loop ? EventDef::kFlagLoop : 0));
        event.m_minDistance = number(node, "min", 1.0f);
        event.m_maxDistance = number(node, "max", 100.0f);
        // The names are gathered before the sounds are visited, so a curve can refer to a
        // parameter that stands after its sound in the XML.
        std::vector<std::string> parameters;
        forChildren(node, "parameter", [&](const XMLNode& parameter) {
            parameters.push_back(attribute(parameter, "name"));
            event.m_parameters.push_back({parameters.back(), number(parameter, "min", 0.0f), number(parameter, "max", 1.0f),
                                          number(parameter, "default", 0.0f), number(parameter, "seek", 0.0f)});
        });
        std::vector<std::string> music;
        for (const auto& parameter : m_project.m_musicParameters)
            music.push_back(parameter.m_name);
        const std::string path = m_project.m_groups[group] + "/" + event.m_name;
        forChildren(node, "sound", [&](const XMLNode& sound) {
            EventLayerDef layer;
            layer.m_bank = static_cast<uint16_t>(number(sound, "bank", 0.0f));
            // This check is what lets addSample index m_banks without a test of its own.
            if (layer.m_bank >= m_banks.size())
                throw std::runtime_error("no bank " + std::to_string(layer.m_bank) + " for " + path);
            // The layer count before the push numbers the sample: the first sound of event "jump"
            // in group "bike" is "bike/jump#0", the second "bike/jump#1". Layer and bank entry
            // carry the same name, which also seeds the sound's noise.
            layer.m_sample = path + "#" + std::to_string(event.m_layers.size());
            // Volume curves are stored ahead of pitch curves, whatever their order in the XML.
            for (const char* target : {"volume", "pitch"}) {
                forChildren(sound, target, [&](const XMLNode& curve) {
                    EventCurve made;
                    made.m_target = std::string(target) == "volume" ? EventCurve::TargetVolume : EventCurve::TargetPitch;
                    // The index counts in one of two lists: the project's music parameters if the
                    // curve has a "music" attribute, else the event's own parameters. m_input
                    // tells which one is meant.
                    if (curve.hasAttribute("music")) {
                        made.m_input = EventCurve::InputMusicParameter;
                        made.m_index = static_cast<uint16_t>(indexOf(music, attribute(curve, "music"), "music parameter"));
                    } else {
                        made.m_index = static_cast<uint16_t>(indexOf(parameters, attribute(curve, "parameter"), "parameter"));
                    }
                    std::string points = attribute(curve, "points");
                    // "0,1 0.5,0.8" becomes "0 1 0.5 0.8" and is then read in pairs, giving the
                    // points (0, 1) and (0.5, 0.8).
                    std::replace(points.begin(), points.end(), ',', ' ');
                    const std::vector<float> values = numbers(points);
                    // The bound asks for a complete pair, so an odd value at the end makes no
                    // point.
                    for (size_t i = 0; i + 1 < values.size(); i += 2) {
                        made.m_x.push_back(values[i]);
                        made.m_y.push_back(values[i + 1]);
                    }
                    layer.m_curves.push_back(made);
                });
            }
            addSample(sound, layer, loop);
            event.m_layers.push_back(layer);
        });
        m_project.m_events.push_back(event);
    }

    // Synthesizes the layer's sound, encodes it and appends it to the layer's bank. The layer must
    // already have its sample name and a checked bank number.
    void addSample(const XMLNode& sound, const EventLayerDef& layer, bool loop)
    {
        soundgen::SynthSpec spec;
        spec.m_kind = attribute(sound, "kind", "tone");
        // "freqs" takes precedence over "freq". With neither, the list holds 440 alone, so it can
        // be empty only when "freqs" is present without numbers.
        if (sound.hasAttribute("freqs"))
            spec.m_frequencies = numbers(attribute(sound, "freqs"));
        else
            spec.m_frequencies = {number(sound, "freq", 440.0f)};
        if (spec.m_frequencies.empty())
            throw std::runtime_error("no frequency for " + layer.m_sample);
        spec.m_to = number(sound, "to", 0.0f);
        spec.m_seconds = number(sound, "seconds", 0.5f);
        spec.m_amplitude = number(sound, "amp", 0.5f);
        spec.m_attack = number(sound, "attack", 0.005f);
        spec.m_release = number(sound, "release", 0.005f);
        spec.m_loop = loop;
        spec.m_beatsPerMinute = number(sound, "bpm", 120.0f);
        forChildren(sound, "voice", [&](const XMLNode& voice) {
            soundgen::TuneVoice made;
            made.m_notes = soundgen::tuneNotes(attribute(voice, "notes"));
            made.m_amplitude = number(voice, "amp", 0.3f);
            made.m_pan = number(voice, "pan", 0.0f);
            spec.m_voices.push_back(made);
        });
        const std::vector<int16_t> frames = soundgen::synthesize(spec, layer.m_sample);
        soundgen::BankSample sample;
        sample.m_entry.m_name = layer.m_sample;
        sample.m_entry.m_channels = static_cast<uint8_t>(spec.channels());
        sample.m_entry.m_rate = soundgen::kSynthRate;
        if (number(sound, "vorbis", 0.0f) != 0.0f) {
            sample.m_entry.m_encoding = SoundBankEntry::kEncodingVorbis;
            sample.m_data = soundgen::encodeVorbis(frames, spec.channels(), soundgen::kSynthRate);
            // encodeVorbis reports failure as empty data, which is turned into an error here so
            // that no empty sample enters a bank.
            if (sample.m_data.empty())
                throw std::runtime_error("Vorbis encoding failed for " + layer.m_sample);
        } else {
            // The writer fills a buffer of fixed size, so it is sized first at two bytes a sample:
            // 11025 samples take 22050 bytes.
            sample.m_data.resize(frames.size() * 2);
            kz::ByteWriter out(sample.m_data.data(), static_cast<int>(sample.m_data.size()));
            for (int16_t value : frames)
                out.i16(value);
        }
        m_banks[layer.m_bank].push_back(std::move(sample));
    }

    EventProjectData m_project;
    std::vector<std::vector<soundgen::BankSample>> m_banks;
};

bool writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& data)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // If the file could not be opened, the stream is already in a failed state, the write does
    // nothing and this gives false.
    return static_cast<bool>(out);
}

} // namespace

// Builds the whole project in memory and reads it back before the first file is written, so an
// error in the XML leaves the output folder untouched. Returns 2 for a wrong argument count and 1
// for a failure it reports.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: soundgen <output folder> <project.xml>\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The iterators read the buffer directly and leave the stream's state alone, so this catches a
    // file that did not open. An empty file passes and is left to the parser.
    if (!in && !in.eof()) {
        std::fprintf(stderr, "soundgen: cannot read %s\n", argv[2]);
        return 1;
    }
    // The stream works on the string's own memory without owning it, so the text must outlive the
    // parsing.
    kz::MemoryStream stream(text.data(), static_cast<int>(text.size()), kz::MemoryStream::FLAG_NOT_OWNER);
    kz::XMLParser parser;
    std::unique_ptr<kz::XMLDocument> document(parser.parse(&stream));
    if (!document || document->getRoot() == nullptr) {
        std::fprintf(stderr, "soundgen: %s is not XML\n", argv[2]);
        return 1;
    }
    Builder builder;
    try {
        builder.build(*document->getRoot());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "soundgen: %s: %s\n", argv[2], error.what());
        return 1;
    }
    const std::vector<uint8_t> project = soundgen::writeEventProject(builder.project());
    // What was written must read back as the game reads it.
    EventProjectData check;
    std::string error;
    // Emptiness is tested first, so the reader is not handed an empty buffer; in that case the
    // printed reason is blank.
    if (project.empty() || !readEventProject(project.data(), static_cast<int32_t>(project.size()), check, error)) {
        std::fprintf(stderr, "soundgen: the written project does not read back: %s\n", error.c_str());
        return 1;
    }
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "soundsystem" / "win";
    std::filesystem::create_directories(folder);
    bool written = writeFile(folder / packName(builder.project().m_name + ".fev"), project);
    for (size_t i = 0; i < builder.banks().size(); ++i) {
        const std::vector<uint8_t> bank = soundgen::writeSoundBank(builder.banks()[i]);
        // After a failure the short circuit skips the remaining writes, though files already
        // written stay. A bank that comes out empty counts as a failure too.
        written = written && !bank.empty() && writeFile(folder / packName(builder.project().m_banks[i]), bank);
    }
    if (!written) {
        std::fprintf(stderr, "soundgen: cannot write into %s\n", folder.string().c_str());
        return 1;
    }
    return 0;
}
