/*
 * Gives the segment code the numbers that open its elements, whose leading byte also tells a
 * reader how long the id is, so ElementBuffer::id can write each in its fewest bytes: 0xAE takes
 * one, 0x4286 two, 0x2AD7B1 three and 0x1A45DFA3 four.
 */
#pragma once

#include <cstdint>

// The element ids of the WebM subset the segment writes (the marker bits included).
namespace kz::webm::id {

constexpr uint32_t Ebml = 0x1A45DFA3;
constexpr uint32_t EbmlVersion = 0x4286;
constexpr uint32_t EbmlReadVersion = 0x42F7;
constexpr uint32_t EbmlMaxIdLength = 0x42F2;
constexpr uint32_t EbmlMaxSizeLength = 0x42F3;
constexpr uint32_t DocType = 0x4282;
constexpr uint32_t DocTypeVersion = 0x4287;
constexpr uint32_t DocTypeReadVersion = 0x4285;

constexpr uint32_t Segment = 0x18538067;
constexpr uint32_t Info = 0x1549A966;
constexpr uint32_t TimecodeScale = 0x2AD7B1;
// Segment::writeHeaders counts on this id being two bytes long when it works out where the
// duration's value lies.
constexpr uint32_t Duration = 0x4489;
constexpr uint32_t MuxingApp = 0x4D80;
constexpr uint32_t WritingApp = 0x5741;

constexpr uint32_t Tracks = 0x1654AE6B;
constexpr uint32_t TrackEntry = 0xAE;
constexpr uint32_t TrackNumber = 0xD7;
constexpr uint32_t TrackUid = 0x73C5;
constexpr uint32_t TrackType = 0x83;
constexpr uint32_t CodecId = 0x86;
constexpr uint32_t CodecPrivate = 0x63A2;
constexpr uint32_t DefaultDuration = 0x23E383;
constexpr uint32_t Video = 0xE0;
constexpr uint32_t PixelWidth = 0xB0;
constexpr uint32_t PixelHeight = 0xBA;
constexpr uint32_t Audio = 0xE1;
constexpr uint32_t SamplingFrequency = 0xB5;
constexpr uint32_t Channels = 0x9F;

constexpr uint32_t Cluster = 0x1F43B675;
constexpr uint32_t Timecode = 0xE7;
constexpr uint32_t SimpleBlock = 0xA3;

} // namespace kz::webm::id
