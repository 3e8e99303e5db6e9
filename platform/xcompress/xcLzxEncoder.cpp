#include "platform/xcompress/xcLzx.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <queue>
#include <utility>

// A plain LZX encoder: greedy hash-chain matching, one verbatim block per 32 KiB frame with its
// own Huffman trees, and an uncompressed block for any frame the verbatim block would enlarge.
// Aligned-offset blocks and run codes of repeated lengths are not used; decoders need neither.
namespace platform::xcompress::lzx {

namespace {

constexpr int kNumChars = 256;
constexpr int kMinMatch = 2;
constexpr int kMaxMatch = 257;
constexpr int kNumPrimaryLengths = 7;
constexpr int kNumSecondaryLengths = 249;
constexpr int kPretreeSymbols = 20;
constexpr int kMaxCodeBits = 16;
// Pretree lengths are stored in 4 bits.
constexpr int kMaxPretreeCodeBits = 15;
constexpr int kBlockVerbatim = 1;
constexpr int kBlockUncompressed = 3;

constexpr int kWindowSize = 1 << kWindowBits;
// Two slots per window bit holds for windows below 1 MiB.
constexpr int kPositionSlots = 2 * kWindowBits;
constexpr int kMainSymbols = kNumChars + 8 * kPositionSlots;
// The largest offset a decoder accepts for this window.
constexpr int kMaxDistance = kWindowSize - 3;

constexpr int kHashBits = 16;
constexpr int kMaxChainSteps = 48;
// A 3-byte match further away than this costs more than three literals.
constexpr int kFarShortMatch = 8192;

// Pretree symbols beyond the 17 length deltas.
constexpr int kPretreeShortZeroRun = 17; // 4 bits: 4 to 19 zeros
constexpr int kPretreeLongZeroRun = 18;  // 5 bits: 20 to 51 zeros

struct SlotTable {
    std::array<uint32_t, kPositionSlots + 1> base{};
    std::array<uint8_t, kPositionSlots> extraBits{};
};

constexpr SlotTable makeSlotTable() {
    SlotTable table;
    for (int slot = 0; slot < kPositionSlots; ++slot) {
        table.extraBits[slot] = static_cast<uint8_t>(slot < 4 ? 0 : std::min((slot - 2) / 2, 17));
        table.base[slot + 1] = table.base[slot] + (1u << table.extraBits[slot]);
    }
    return table;
}

constexpr SlotTable kSlots = makeSlotTable();

// The slot of an offset as coded (distance + 2).
int slotOf(uint32_t formatted) {
    const auto end = kSlots.base.begin() + kPositionSlots;
    return static_cast<int>(std::upper_bound(kSlots.base.begin(), end, formatted) -
                            kSlots.base.begin()) -
           1;
}

// LZX bit order: 16-bit little-endian words, each filled from its most significant bit.
class BitWriter {
public:
    explicit BitWriter(std::vector<unsigned char>& out) : m_out(out) {}

    void put(uint32_t value, int bits) {
        m_pending = (m_pending << bits) | (value & ((1u << bits) - 1u));
        m_count += bits;
        while (m_count >= 16) {
            const uint32_t word = static_cast<uint32_t>(m_pending >> (m_count - 16)) & 0xFFFFu;
            m_out.push_back(static_cast<unsigned char>(word & 0xFF));
            m_out.push_back(static_cast<unsigned char>(word >> 8));
            m_count -= 16;
        }
        m_pending &= (uint64_t{1} << m_count) - 1;
    }

    // Pads the current word with zero bits.
    void align() {
        if (m_count > 0) {
            put(0, 16 - m_count);
        }
    }

    int pendingBits() const { return m_count; }

    // Raw bytes; only at a word boundary.
    void putBytes(const unsigned char* data, std::size_t size) {
        m_out.insert(m_out.end(), data, data + size);
    }

private:
    std::vector<unsigned char>& m_out;
    uint64_t m_pending = 0;
    int m_count = 0;
};

// Huffman code lengths limited to maxBits. At least two symbols always get a code: decoders
// reject a tree of one code, so an unused symbol stands in when needed.
void buildCodeLengths(const uint32_t* frequencies, int count, int maxBits, uint8_t* lengths) {
    std::vector<uint64_t> weight(frequencies, frequencies + count);
    int used = static_cast<int>(std::count_if(weight.begin(), weight.end(),
                                              [](uint64_t w) { return w != 0; }));
    for (int symbol = 0; used < 2 && symbol < count; ++symbol) {
        if (weight[symbol] == 0) {
            weight[symbol] = 1;
            ++used;
        }
    }
    std::vector<int> parent(2 * static_cast<size_t>(count), -1);
    std::vector<int> depth(2 * static_cast<size_t>(count), 0);
    for (;;) {
        using Node = std::pair<uint64_t, int>;
        std::priority_queue<Node, std::vector<Node>, std::greater<Node>> heap;
        for (int symbol = 0; symbol < count; ++symbol) {
            if (weight[symbol] != 0) {
                heap.emplace(weight[symbol], symbol);
            }
        }
        std::fill(parent.begin(), parent.end(), -1);
        int next = count;
        while (heap.size() > 1) {
            const Node a = heap.top();
            heap.pop();
            const Node b = heap.top();
            heap.pop();
            parent[a.second] = next;
            parent[b.second] = next;
            heap.emplace(a.first + b.first, next);
            ++next;
        }
        // Parents are numbered after their children, so one descending pass sets every depth.
        depth[next - 1] = 0;
        for (int node = next - 2; node >= 0; --node) {
            depth[node] = parent[node] >= 0 ? depth[parent[node]] + 1 : 0;
        }
        int deepest = 0;
        for (int symbol = 0; symbol < count; ++symbol) {
            lengths[symbol] = weight[symbol] != 0 ? static_cast<uint8_t>(depth[symbol]) : 0;
            deepest = std::max(deepest, static_cast<int>(lengths[symbol]));
        }
        if (deepest <= maxBits) {
            return;
        }
        // Flatten the distribution and try again; it converges to a balanced tree.
        for (uint64_t& w : weight) {
            if (w != 0) {
                w = (w + 1) / 2;
            }
        }
    }
}

// Canonical codes: shorter codes first, equal lengths in symbol order.
void assignCodes(const uint8_t* lengths, int count, uint32_t* codes) {
    std::array<uint32_t, kMaxCodeBits + 1> perLength{};
    for (int symbol = 0; symbol < count; ++symbol) {
        if (lengths[symbol] != 0) {
            ++perLength[lengths[symbol]];
        }
    }
    std::array<uint32_t, kMaxCodeBits + 1> nextCode{};
    uint32_t code = 0;
    for (int bits = 1; bits <= kMaxCodeBits; ++bits) {
        code = (code + perLength[bits - 1]) << 1;
        nextCode[bits] = code;
    }
    for (int symbol = 0; symbol < count; ++symbol) {
        if (lengths[symbol] != 0) {
            codes[symbol] = nextCode[lengths[symbol]]++;
        }
    }
}

// Writes the code lengths of symbols [first, last) as a pretree and its codes. Each length is
// sent as its difference from the previous block's length (modulo 17); runs of zero lengths use
// the run codes. previous is updated to the new lengths.
void writeLengths(BitWriter& writer, const uint8_t* lengths, uint8_t* previous, int first,
                  int last) {
    struct Token {
        uint8_t symbol;
        uint8_t extraBits;
        uint8_t extra;
    };
    std::vector<Token> tokens;
    std::array<uint32_t, kPretreeSymbols> frequencies{};
    for (int x = first; x < last;) {
        if (lengths[x] == 0) {
            int run = 1;
            while (x + run < last && lengths[x + run] == 0) {
                ++run;
            }
            if (run >= 20) {
                run = std::min(run, 51);
                tokens.push_back({kPretreeLongZeroRun, 5, static_cast<uint8_t>(run - 20)});
                ++frequencies[kPretreeLongZeroRun];
                x += run;
                continue;
            }
            if (run >= 4) {
                tokens.push_back({kPretreeShortZeroRun, 4, static_cast<uint8_t>(run - 4)});
                ++frequencies[kPretreeShortZeroRun];
                x += run;
                continue;
            }
        }
        const int delta = (previous[x] - lengths[x] + 17) % 17;
        tokens.push_back({static_cast<uint8_t>(delta), 0, 0});
        ++frequencies[delta];
        ++x;
    }
    std::array<uint8_t, kPretreeSymbols> pretreeLengths{};
    std::array<uint32_t, kPretreeSymbols> pretreeCodes{};
    buildCodeLengths(frequencies.data(), kPretreeSymbols, kMaxPretreeCodeBits,
                     pretreeLengths.data());
    assignCodes(pretreeLengths.data(), kPretreeSymbols, pretreeCodes.data());
    for (uint8_t length : pretreeLengths) {
        writer.put(length, 4);
    }
    for (const Token& token : tokens) {
        writer.put(pretreeCodes[token.symbol], pretreeLengths[token.symbol]);
        if (token.extraBits != 0) {
            writer.put(token.extra, token.extraBits);
        }
    }
    std::memcpy(previous + first, lengths + first, static_cast<size_t>(last - first));
}

class Encoder {
public:
    Encoder(const unsigned char* source, std::size_t size)
        : m_source(source), m_size(size), m_head(std::size_t{1} << kHashBits, -1),
          m_previous(kWindowSize, -1) {}

    // Appends the compressed bytes of the frame [start, start + length) to out.
    void encodeFrame(std::size_t start, std::size_t length, std::vector<unsigned char>& out);

private:
    struct Item {
        uint16_t main;
        int16_t length;    // length tree symbol, -1 when none
        uint8_t extraBits; // verbatim offset bits
        uint32_t extra;
    };

    void collectItems(std::size_t start, std::size_t end, std::vector<Item>& items);
    void writeVerbatim(std::size_t length, const std::vector<Item>& items,
                       std::vector<unsigned char>& out);
    void writeUncompressed(std::size_t start, std::size_t length,
                           const std::array<uint32_t, 3>& repeats,
                           std::vector<unsigned char>& out);

    uint32_t hashAt(std::size_t position) const {
        const unsigned char* p = m_source + position;
        const uint32_t key = p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
        return (key * 2654435761u) >> (32 - kHashBits);
    }

    void insert(std::size_t position) {
        if (position + 2 < m_size) {
            const uint32_t hash = hashAt(position);
            m_previous[position & (kWindowSize - 1)] = m_head[hash];
            m_head[hash] = static_cast<int32_t>(position);
        }
    }

    int matchLength(std::size_t from, std::size_t at, int limit) const {
        int length = 0;
        while (length < limit && m_source[from + length] == m_source[at + length]) {
            ++length;
        }
        return length;
    }

    const unsigned char* m_source;
    std::size_t m_size;
    std::vector<int32_t> m_head;
    std::vector<int32_t> m_previous;
    std::array<uint32_t, 3> m_repeats{1, 1, 1};
    std::array<uint8_t, kMainSymbols> m_mainLengths{};
    std::array<uint8_t, kNumSecondaryLengths> m_lengthLengths{};
    bool m_headerWritten = false;
};

void Encoder::collectItems(std::size_t start, std::size_t end, std::vector<Item>& items) {
    std::size_t position = start;
    while (position < end) {
        // Matches stay inside the frame: decoders check every frame's output size.
        const int limit = static_cast<int>(std::min<std::size_t>(kMaxMatch, end - position));
        int bestLength = 0;
        uint32_t bestDistance = 0;
        if (limit >= 3 && position + 2 < m_size) {
            int32_t candidate = m_head[hashAt(position)];
            for (int steps = 0; candidate >= 0 && steps < kMaxChainSteps; ++steps) {
                const std::size_t distance = position - static_cast<std::size_t>(candidate);
                if (distance > static_cast<std::size_t>(kMaxDistance)) {
                    break;
                }
                const int length = matchLength(static_cast<std::size_t>(candidate), position,
                                               limit);
                if (length > bestLength) {
                    bestLength = length;
                    bestDistance = static_cast<uint32_t>(distance);
                    if (length == limit) {
                        break;
                    }
                }
                candidate = m_previous[static_cast<std::size_t>(candidate) & (kWindowSize - 1)];
            }
            if (bestLength < 3 || (bestLength == 3 && bestDistance > kFarShortMatch)) {
                bestLength = 0;
            }
        }
        // A repeated offset costs no offset bits, so it wins ties.
        int repeatIndex = -1;
        for (int i = 0; i < 3 && limit >= kMinMatch; ++i) {
            const uint32_t distance = m_repeats[i];
            if (distance > position) {
                continue;
            }
            const int length = matchLength(position - distance, position, limit);
            if (length >= kMinMatch && length >= bestLength &&
                (repeatIndex < 0 || length > bestLength)) {
                bestLength = length;
                bestDistance = distance;
                repeatIndex = i;
            }
        }
        if (bestLength < kMinMatch) {
            items.push_back({m_source[position], -1, 0, 0});
            insert(position);
            ++position;
            continue;
        }

        Item item{0, -1, 0, 0};
        int slot = 0;
        if (repeatIndex >= 0) {
            slot = repeatIndex;
            std::swap(m_repeats[0], m_repeats[repeatIndex]);
        } else {
            const uint32_t formatted = bestDistance + 2;
            slot = slotOf(formatted);
            item.extraBits = kSlots.extraBits[slot];
            item.extra = formatted - kSlots.base[slot];
            m_repeats[2] = m_repeats[1];
            m_repeats[1] = m_repeats[0];
            m_repeats[0] = bestDistance;
        }
        const int lengthHeader = bestLength - kMinMatch;
        item.main = static_cast<uint16_t>(kNumChars + slot * 8 +
                                          std::min(lengthHeader, kNumPrimaryLengths));
        if (lengthHeader >= kNumPrimaryLengths) {
            item.length = static_cast<int16_t>(lengthHeader - kNumPrimaryLengths);
        }
        items.push_back(item);
        for (int i = 0; i < bestLength; ++i) {
            insert(position + static_cast<std::size_t>(i));
        }
        position += static_cast<std::size_t>(bestLength);
    }
}

void Encoder::writeVerbatim(std::size_t length, const std::vector<Item>& items,
                            std::vector<unsigned char>& out) {
    std::array<uint32_t, kMainSymbols> mainFrequencies{};
    std::array<uint32_t, kNumSecondaryLengths> lengthFrequencies{};
    for (const Item& item : items) {
        ++mainFrequencies[item.main];
        if (item.length >= 0) {
            ++lengthFrequencies[item.length];
        }
    }
    std::array<uint8_t, kMainSymbols> mainLengths{};
    std::array<uint8_t, kNumSecondaryLengths> lengthLengths{};
    buildCodeLengths(mainFrequencies.data(), kMainSymbols, kMaxCodeBits, mainLengths.data());
    buildCodeLengths(lengthFrequencies.data(), kNumSecondaryLengths, kMaxCodeBits,
                     lengthLengths.data());
    std::array<uint32_t, kMainSymbols> mainCodes{};
    std::array<uint32_t, kNumSecondaryLengths> lengthCodes{};
    assignCodes(mainLengths.data(), kMainSymbols, mainCodes.data());
    assignCodes(lengthLengths.data(), kNumSecondaryLengths, lengthCodes.data());

    BitWriter writer(out);
    if (!m_headerWritten) {
        writer.put(0, 1); // no x86 call translation
    }
    writer.put(kBlockVerbatim, 3);
    writer.put(static_cast<uint32_t>(length >> 8), 16);
    writer.put(static_cast<uint32_t>(length & 0xFF), 8);
    // The main tree's literals and its match symbols are sent as two separate length lists.
    writeLengths(writer, mainLengths.data(), m_mainLengths.data(), 0, kNumChars);
    writeLengths(writer, mainLengths.data(), m_mainLengths.data(), kNumChars, kMainSymbols);
    writeLengths(writer, lengthLengths.data(), m_lengthLengths.data(), 0, kNumSecondaryLengths);
    for (const Item& item : items) {
        writer.put(mainCodes[item.main], mainLengths[item.main]);
        if (item.length >= 0) {
            writer.put(lengthCodes[item.length], lengthLengths[item.length]);
        }
        if (item.extraBits != 0) {
            writer.put(item.extra, item.extraBits);
        }
    }
    writer.align();
}

void Encoder::writeUncompressed(std::size_t start, std::size_t length,
                                const std::array<uint32_t, 3>& repeats,
                                std::vector<unsigned char>& out) {
    BitWriter writer(out);
    if (!m_headerWritten) {
        writer.put(0, 1);
    }
    writer.put(kBlockUncompressed, 3);
    writer.put(static_cast<uint32_t>(length >> 8), 16);
    writer.put(static_cast<uint32_t>(length & 0xFF), 8);
    // Decoders skip 1 to 16 bits here, so an already aligned stream gets a whole padding word.
    if (writer.pendingBits() == 0) {
        writer.put(0, 16);
    } else {
        writer.align();
    }
    for (uint32_t repeat : repeats) {
        const unsigned char bytes[4] = {
            static_cast<unsigned char>(repeat), static_cast<unsigned char>(repeat >> 8),
            static_cast<unsigned char>(repeat >> 16), static_cast<unsigned char>(repeat >> 24)};
        writer.putBytes(bytes, 4);
    }
    writer.putBytes(m_source + start, length);
    if ((length & 1) != 0) {
        const unsigned char pad = 0;
        writer.putBytes(&pad, 1);
    }
}

void Encoder::encodeFrame(std::size_t start, std::size_t length, std::vector<unsigned char>& out) {
    const std::array<uint32_t, 3> repeats = m_repeats;
    const std::array<uint8_t, kMainSymbols> mainLengths = m_mainLengths;
    const std::array<uint8_t, kNumSecondaryLengths> lengthLengths = m_lengthLengths;

    std::vector<Item> items;
    items.reserve(length);
    collectItems(start, start + length, items);
    const std::size_t mark = out.size();
    writeVerbatim(length, items, out);

    // Block header and alignment fill 4 bytes, then the repeat offsets and the padded data.
    const std::size_t uncompressedSize = 4 + 12 + length + (length & 1);
    if (out.size() - mark > uncompressedSize) {
        // The uncompressed block carries the repeat offsets; the decoder keeps its previous tree
        // lengths, so ours go back to what they were.
        out.resize(mark);
        m_repeats = repeats;
        m_mainLengths = mainLengths;
        m_lengthLengths = lengthLengths;
        writeUncompressed(start, length, repeats, out);
    }
    m_headerWritten = true;
}

void putBigEndian16(std::vector<unsigned char>& out, std::size_t value) {
    out.push_back(static_cast<unsigned char>(value >> 8));
    out.push_back(static_cast<unsigned char>(value & 0xFF));
}

} // namespace

Result encode(const unsigned char* source, std::size_t sourceSize, unsigned char* destination,
              std::size_t* destinationSize) {
    // Positions in the match finder are 32-bit.
    if (sourceSize > 0x7FFFFFFFu) {
        return Result::InvalidArgument;
    }
    const std::size_t capacity = *destinationSize;
    std::size_t written = 0;
    if (sourceSize > 0) {
        Encoder encoder(source, sourceSize);
        std::vector<unsigned char> chunk;
        chunk.reserve(kFrameSize + kMaxChunkOverhead);
        for (std::size_t start = 0; start < sourceSize; start += kFrameSize) {
            const std::size_t length = std::min(kFrameSize, sourceSize - start);
            std::vector<unsigned char> payload;
            encoder.encodeFrame(start, length, payload);
            chunk.clear();
            if (length == kFrameSize) {
                putBigEndian16(chunk, payload.size());
            } else {
                chunk.push_back(0xFF);
                putBigEndian16(chunk, length);
                putBigEndian16(chunk, payload.size());
            }
            chunk.insert(chunk.end(), payload.begin(), payload.end());
            if (chunk.size() > capacity - written) {
                return Result::BufferTooSmall;
            }
            std::memcpy(destination + written, chunk.data(), chunk.size());
            written += chunk.size();
        }
    }
    *destinationSize = written;
    return Result::Ok;
}

} // namespace platform::xcompress::lzx
