/*
 * Serialises an event project or a sound bank into a little-endian byte array. Nothing in the
 * output names a field or gives an offset, so the order of the calls is the format, and a reader
 * must take the values in the same order and widths. Lists and strings are preceded by their
 * count. Both writers fill a memory stream through a ByteWriter, test it once at the end and copy
 * the bytes out; an empty vector means that writing failed.
 */
#include "tools/soundgen/ProjectWriter.h"

#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzString.h"

namespace soundgen {

namespace {

using kz::ByteWriter;

// The length goes first in 16 bits and no terminator follows, so a string may have at most 65535
// bytes. "sky" becomes 3, 0 and its three letters.
void text(ByteWriter& out, const std::string& value)
{
    out.u16(static_cast<uint16_t>(value.size()));
    out.bytes(value.data(), static_cast<int>(value.size()));
}

// Writes 31 values of four bytes, 124 in all, with each pan taking three of them. Swapping two
// calls would keep the size but shift the meaning of the values.
void reverb(ByteWriter& out, const platform::sound::ReverbProperties& r)
{
    out.i32(r.m_instance).i32(r.m_environment).f32(r.m_envSize).f32(r.m_envDiffusion);
    out.i32(r.m_room).i32(r.m_roomHF).i32(r.m_roomLF);
    out.f32(r.m_decayTime).f32(r.m_decayHFRatio).f32(r.m_decayLFRatio);
    out.i32(r.m_reflections).f32(r.m_reflectionsDelay).f32s(r.m_reflectionsPan, 3);
    out.i32(r.m_reverb).f32(r.m_reverbDelay).f32s(r.m_reverbPan, 3);
    out.f32(r.m_echoTime).f32(r.m_echoDepth).f32(r.m_modulationTime).f32(r.m_modulationDepth);
    out.f32(r.m_airAbsorptionHF).f32(r.m_hfReference).f32(r.m_lfReference).f32(r.m_roomRolloffFactor);
    out.f32(r.m_diffusion).f32(r.m_density).u32(r.m_flags);
}

std::vector<uint8_t> bytesOf(kz::MemoryStream& stream)
{
    return std::vector<uint8_t>(stream.getData(), stream.getData() + stream.getSize());
}

} // namespace

// A project without a name or entries still gives 22 bytes: the 8-byte head, an empty name and six
// zero counts. An empty result therefore can't be mistaken for an empty project.
std::vector<uint8_t> writeEventProject(const kz::soundsystem::EventProjectData& project)
{
    kz::MemoryStream stream(4096, true, 0);
    {
        ByteWriter out(stream, kz::ByteOrder::Little);
        out.bytes("ZVEP", 4).u32(1);
        text(out, project.m_name);
        out.u16(static_cast<uint16_t>(project.m_banks.size()));
        for (const std::string& bank : project.m_banks)
            text(out, bank);
        out.u16(static_cast<uint16_t>(project.m_categories.size()));
        for (const auto& category : project.m_categories) {
            text(out, category.m_name);
            out.i16(category.m_parent).f32(category.m_volume);
        }
        out.u16(static_cast<uint16_t>(project.m_groups.size()));
        for (const std::string& group : project.m_groups)
            text(out, group);
        out.u16(static_cast<uint16_t>(project.m_events.size()));
        for (const auto& event : project.m_events) {
            text(out, event.m_name);
            // Group and category go out as 16-bit numbers, not as names, as does each layer's bank
            // below.
            out.u32(event.m_systemId).u16(event.m_group).u16(event.m_category).f32(event.m_volume).f32(event.m_pitch);
            out.u16(event.m_maxPlaybacks).u8(event.m_flags).f32(event.m_minDistance).f32(event.m_maxDistance);
            // Parameters, layers, curves and curve points are counted in one byte, so each of
            // these lists may hold at most 255 entries.
            out.u8(static_cast<uint8_t>(event.m_parameters.size()));
            for (const auto& parameter : event.m_parameters) {
                text(out, parameter.m_name);
                out.f32(parameter.m_minimum).f32(parameter.m_maximum).f32(parameter.m_default).f32(parameter.m_seekSpeed);
            }
            out.u8(static_cast<uint8_t>(event.m_layers.size()));
            for (const auto& layer : event.m_layers) {
                out.u16(layer.m_bank);
                text(out, layer.m_sample);
                out.u8(static_cast<uint8_t>(layer.m_curves.size()));
                for (const auto& curve : layer.m_curves) {
                    // The count comes from m_x alone, so m_y must be at least as long. Points are
                    // written as x, y pairs: a curve of three points takes 5 bytes of head and 24
                    // of points.
                    out.u8(curve.m_target).u8(curve.m_input).u16(curve.m_index).u8(static_cast<uint8_t>(curve.m_x.size()));
                    for (size_t i = 0; i < curve.m_x.size(); ++i)
                        out.f32(curve.m_x[i]).f32(curve.m_y[i]);
                }
            }
        }
        out.u16(static_cast<uint16_t>(project.m_musicParameters.size()));
        for (const auto& parameter : project.m_musicParameters) {
            text(out, parameter.m_name);
            out.u32(parameter.m_id).f32(parameter.m_value);
        }
        out.u16(static_cast<uint16_t>(project.m_reverbPresets.size()));
        for (const auto& preset : project.m_reverbPresets) {
            text(out, preset.m_name);
            reverb(out, preset.m_properties);
        }
        // One test after the last write stands for all of them, so no partly written project is
        // returned.
        if (!out.ok())
            return {};
    }
    return bytesOf(stream);
}

// Each sample's data directly follows its entry, so a reader reaches a later sample by stepping
// over the sizes of the earlier ones. A bank without samples is 10 bytes long.
std::vector<uint8_t> writeSoundBank(const std::vector<BankSample>& samples)
{
    kz::MemoryStream stream(65536, true, 0);
    {
        ByteWriter out(stream, kz::ByteOrder::Little);
        out.bytes("ZVSB", 4).u32(1).u16(static_cast<uint16_t>(samples.size()));
        for (const BankSample& sample : samples) {
            const auto& entry = sample.m_entry;
            text(out, entry.m_name);
            out.u8(entry.m_channels).u32(static_cast<uint32_t>(entry.m_rate)).u8(entry.m_encoding);
            out.u32(entry.m_loopStart).u32(entry.m_loopEnd).u8(entry.m_flags);
            // The size is stored in 32 bits, but the bytes are passed with an int length, so a
            // sample must stay below 2 GiB.
            out.u32(static_cast<uint32_t>(sample.m_data.size()));
            out.bytes(sample.m_data.data(), static_cast<int>(sample.m_data.size()));
        }
        if (!out.ok())
            return {};
    }
    return bytesOf(stream);
}

} // namespace soundgen
