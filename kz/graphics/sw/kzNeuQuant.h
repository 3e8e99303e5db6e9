#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kz::graphics {

// The NeuQuant neural-net colour quantiser over pixels of four byte channels: a line of neurons
// trained on samples of the pixels chooses the palette, each neuron one colour. Channels keep the
// order of the training bytes.
//
// Use: construct (the neurons set up along the grey line), learn, unbias (channels become bytes),
// read the colours, build the index, then search.
class NeuQuant {
public:
    static constexpr int32_t kChannels = 4;
    // Neuron channels are held in bytes shifted left by this while learning.
    static constexpr int32_t kNetBiasShift = 4;

    // `bytes` (not copied, kept until learning ends) are pixels of four channels; `length` counts
    // bytes. A sampling factor of 1 visits every pixel once.
    NeuQuant(int32_t neurons, const uint8_t* bytes, uint64_t length, int32_t samplingFactor);

    void learn(int32_t learningCycles);
    // Channels to bytes (0-255), rounded; the fifth value keeps each neuron's position.
    void unbias();
    // Sorts the neurons by channel 1 and fills the index table of where each value of it starts.
    void buildIndex();
    // The position (before sorting) of the first neuron nearest to the colour over all four
    // channels, every neuron examined.
    int32_t search(int32_t c0, int32_t c1, int32_t c2, int32_t c3) const;

    int32_t getNeuronCount() const { return int32_t(m_network.size()); }
    // Channel k of the neuron at position i (sorted once the index is built).
    int32_t getChannel(int32_t i, int32_t k) const { return m_network[size_t(i)][size_t(k)]; }
    const std::array<int32_t, 256>& getIndexTable() const { return m_index; }

    // Bytes between two samples for a training length: 4 x a prime that does not divide the length
    // (499, else 491, else 487, else 503), so that samples do not fall into step with the rows.
    static uint64_t learningStep(uint64_t length);
    // floor(16 sqrt(k)) for k below 256, shifted for larger values: the square root the distances take.
    static uint32_t squareRoot(uint32_t value);

private:
    using Neuron = std::array<int32_t, kChannels + 1>;

    int32_t contest(const int32_t sample[kChannels]);
    void moveWinner(int32_t alpha, int32_t winner, const int32_t sample[kChannels]);
    void moveNeighbours(int32_t rad, int32_t winner, const int32_t sample[kChannels]);
    void setRadiusPowers(int32_t rad, int32_t alpha);

    std::vector<Neuron> m_network;
    std::vector<int32_t> m_bias;
    std::vector<int32_t> m_frequency;
    std::vector<int32_t> m_radiusPower;
    std::array<int32_t, 256> m_index{};
    const uint8_t* m_bytes;
    uint64_t m_length;
    int32_t m_samplingFactor;
};

} // namespace kz::graphics
