#pragma once

#include <cstddef>
#include <cstdint>

namespace kz::graphics {

// A field of a packed state key: its first bit, counted from bit 0 of the key's first word, and its
// width (at most 32 bits; a field may straddle two words).
struct StateField {
    uint16_t m_offset;
    uint16_t m_width;
};

// A packed pipeline-state key of N 32-bit words. Keys are compared whole, so every bit not set
// through a field stays as the constructor left it.
template <size_t N>
struct StateKey {
    static constexpr size_t kWords = N;
    uint32_t m_words[N] = {};

    uint32_t get(StateField field) const
    {
        const size_t word = field.m_offset / 32;
        const unsigned shift = field.m_offset % 32;
        const uint64_t pair = m_words[word] | (word + 1 < N ? uint64_t(m_words[word + 1]) << 32 : 0);
        return uint32_t((pair >> shift) & ((uint64_t(1) << field.m_width) - 1));
    }
    // Bits of value beyond the field's width are dropped.
    void set(StateField field, uint32_t value)
    {
        const size_t word = field.m_offset / 32;
        const unsigned shift = field.m_offset % 32;
        const uint64_t mask = ((uint64_t(1) << field.m_width) - 1) << shift;
        uint64_t pair = m_words[word] | (word + 1 < N ? uint64_t(m_words[word + 1]) << 32 : 0);
        pair = (pair & ~mask) | ((uint64_t(value) << shift) & mask);
        m_words[word] = uint32_t(pair);
        if (word + 1 < N)
            m_words[word + 1] = uint32_t(pair >> 32);
    }
    bool operator==(const StateKey& other) const
    {
        for (size_t i = 0; i < N; ++i) {
            if (m_words[i] != other.m_words[i])
                return false;
        }
        return true;
    }
    bool operator!=(const StateKey& other) const { return !(*this == other); }
};

// Fill 1 wireframe, else solid; cull 1 back, 2 front, else none.
struct RasterizerStateDesc : StateKey<1> {
    static constexpr uint32_t kDefault = 36; // solid, cull back, multisample on
    static constexpr StateField kFillMode{0, 2}, kCullMode{2, 2}, kScissorEnable{4, 1}, kMsaaEnable{5, 1};
    RasterizerStateDesc() { m_words[0] = kDefault; }
};

// Factor codes: 0 zero, 1 one, 2 source colour, 3 inverse source colour, 4 source alpha, 5 inverse
// source alpha, 6 destination colour, 7 inverse destination colour, 8 destination alpha, 9 inverse
// destination alpha. Operation codes: 0 add, 1 subtract, 2 reverse subtract, 3 min, 4 max.
struct BlendStateDesc : StateKey<2> {
    static constexpr uint32_t kDefault0 = 0xFC440880u, kDefault1 = 0x3FFu;
    static constexpr StateField kBlendEnable{0, 4}, kBlendOpRGB{4, 3}, kBlendSrcRGB{7, 4}, kBlendDestRGB{11, 4},
        kBlendOpA{15, 3}, kBlendSrcA{18, 4}, kBlendDestA{22, 4}, kRtWriteMask0{26, 4}, kRtWriteMask1{30, 4},
        kRtWriteMask2{34, 4}, kRtWriteMask3{38, 4}, kA2cEnable{42, 1};
    BlendStateDesc()
    {
        m_words[0] = kDefault0;
        m_words[1] = kDefault1;
    }
};

// Comparison codes: 0 never, 1 always, 2 equal, 3 not equal, 4 less, 5 less or equal, 6 greater,
// 7 greater or equal. Stencil operations: 0 keep, 1 zero, 2 replace, 3 increment and clamp,
// 4 decrement and clamp, 5 invert, 6 increment and wrap, 7 decrement and wrap. Bytes: 0-1 flags,
// 2 write mask, 3 read mask, 4 reference, 5 zero, 6-7 front faces, 8-9 back faces.
struct DepthStencilStateDesc : StateKey<4> {
    static constexpr StateField kDepthReadEnable{0, 1}, kDepthWriteEnable{1, 1}, kDepthFunc{2, 3},
        kStencilEnable{5, 1}, kHiZReadEnable{6, 1}, kHiZWriteEnable{7, 1}, kHiStencilReadEnable{8, 1},
        kHiStencilWriteEnable{9, 1}, kHiStencilFunc{10, 1}, kStencilWriteMask{16, 8}, kStencilReadMask{24, 8},
        kStencilRef{32, 8}, kFrontStencilOpFail{48, 3}, kFrontStencilOpPass{51, 3}, kFrontStencilOpZFail{54, 3},
        kFrontStencilFunc{57, 3}, kBackStencilOpFail{64, 3}, kBackStencilOpPass{67, 3}, kBackStencilOpZFail{70, 3},
        kBackStencilFunc{73, 3};
    // Depth read and write with "less", hierarchical depth on, stencil off, masks 255, both faces keep
    // with "always".
    static constexpr uint32_t kDefault0 = 0xFFFF00D3u, kDefault1 = 0x02000000u, kDefault2 = 0x200u;
    DepthStencilStateDesc()
    {
        m_words[0] = kDefault0;
        m_words[1] = kDefault1;
        m_words[2] = kDefault2;
    }
};

// Filter 1 bilinear, 2 trilinear, 3 anisotropic, 4 comparison bilinear, else point; address 0 wrap,
// 2 mirror, 1 and 3 clamp; comparison 1 less, 2 greater, else never. The mip bias is signed, in
// eighths of a level. Byte 7 is the renderer's marker, compared only.
struct SamplerStateDesc : StateKey<2> {
    static constexpr StateField kFilter{0, 4}, kAddressU{4, 2}, kAddressV{6, 2}, kAddressW{8, 2},
        kComparison{14, 2}, kMipBias{16, 8}, kMipMin{24, 8}, kMipMax{32, 8}, kAnisoMax{40, 8},
        kTrilinearOpt{48, 8}, kMarker{56, 8};
    // Bilinear, wrap on all axes, levels 0 to 255.
    SamplerStateDesc()
    {
        m_words[0] = 1;
        m_words[1] = 255;
    }
};

} // namespace kz::graphics
