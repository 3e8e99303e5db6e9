/*
 * Learns a small palette from four-channel pixels by pulling a line of neurons towards sampled
 * colours, then finds the nearest neuron for a colour. Learning works in fixed point: contest
 * picks a neuron for each sample, moveWinner and moveNeighbours shift it and those beside it, and
 * both the strength and the reach shrink as cycles pass. The bias and frequency arrays carry state
 * from one contest to the next. Unbias must follow learning and come before both buildIndex and
 * search, which work on byte-sized channels.
 */
#include "kz/graphics/sw/kzNeuQuant.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace kz::graphics {

namespace {

// The quantiser's published constants.
constexpr int32_t kFrequencyBiasShift = 16;
constexpr int32_t kFrequencyBias = 1 << kFrequencyBiasShift;
constexpr int32_t kBetaShift = 10;
constexpr int32_t kBeta = kFrequencyBias >> kBetaShift;
constexpr int32_t kGammaShift = 10;
constexpr int32_t kBetaGamma = kFrequencyBias << (kGammaShift - kBetaShift);
constexpr int32_t kAlphaBiasShift = 10;
constexpr int32_t kInitialAlpha = 1 << kAlphaBiasShift;
constexpr int32_t kRadiusBiasShift = 6;
constexpr int32_t kRadiusDecrement = 30;
constexpr int32_t kRadBiasShift = 8;
constexpr int32_t kRadBias = 1 << kRadBiasShift;
// The neighbour strengths carry both scales, 1024 for alpha and 256 for the falloff, so one
// division by 262144 removes them together.
constexpr int32_t kAlphaRadBias = 1 << (kAlphaBiasShift + kRadBiasShift);
constexpr uint64_t kPrimes[] = {499, 491, 487};
constexpr uint64_t kLastPrime = 503;

// floor(16 sqrt(k)): the largest r with r^2 <= 256 k.
constexpr std::array<uint16_t, 256> makeRootTable()
{
    std::array<uint16_t, 256> table{};
    uint32_t root = 0;
    for (uint32_t k = 0; k < 256; ++k) {
        // The root carries over from the entry before, since it never falls as k grows. For k = 2
        // the limit is 512, and 22 stays because 23 squared is 529.
        while ((root + 1) * (root + 1) <= 256 * k)
            ++root;
        table[k] = uint16_t(root);
    }
    return table;
}

constexpr std::array<uint16_t, 256> kRootTable = makeRootTable();

} // namespace

// Starts neuron i with the same value in its four channels, evenly spaced: neuron 128 of 256 gets
// 2048, which is byte 128 shifted left by 4. The other arrays take their size from m_network, so
// it has to be declared before them. Null bytes force the length to 0, which makes learn return at
// once.
NeuQuant::NeuQuant(int32_t neurons, const uint8_t* bytes, uint64_t length, int32_t samplingFactor)
    : m_network(size_t(std::max(neurons, 1))),
      m_bias(m_network.size(), 0),
      m_frequency(m_network.size(), kFrequencyBias / int32_t(m_network.size())),
      m_radiusPower(m_network.size() >> 3),
      m_bytes(bytes),
      m_length(bytes != nullptr ? length : 0),
      m_samplingFactor(std::max(samplingFactor, 1))
{
    const int32_t n = int32_t(m_network.size());
    for (int32_t i = 0; i < n; ++i) {
        Neuron& neuron = m_network[size_t(i)];
        for (int32_t k = 0; k < kChannels; ++k)
            neuron[size_t(k)] = (i << (kNetBiasShift + 8)) / n;
        neuron[kChannels] = i;
    }
}

uint64_t NeuQuant::learningStep(uint64_t length)
{
    for (uint64_t prime : kPrimes)
        if (length % prime != 0)
            return kChannels * prime;
    return kChannels * kLastPrime;
}

uint32_t NeuQuant::squareRoot(uint32_t value)
{
    // Brought below 256 by an even shift 2k, whose root the table gives times 16 / 2^k.
    const int32_t bits = value != 0 ? 32 - __builtin_clz(value) : 0;
    // Picks k so that 7 or 8 bits remain, which keeps the table index below 256. For 1000, with 10
    // bits, k is 1: entry 250 holds 252, and (252 << 1) >> 4 gives 31.
    const int32_t k = bits > 8 ? (bits - 7) / 2 : 0;
    return (uint32_t(kRootTable[value >> (2 * k)]) << k) >> 4;
}

// Strength falls with the square of the distance j from the winner: at rad 32 and j 16 it is alpha
// x 192, three quarters of the full alpha x 256. A rad of 0 skips the loop, and with it the
// division by zero.
void NeuQuant::setRadiusPowers(int32_t rad, int32_t alpha)
{
    const int32_t radSquared = rad * rad;
    for (int32_t j = 0; j < rad && j < int32_t(m_radiusPower.size()); ++j)
        m_radiusPower[size_t(j)] = alpha * (((radSquared - j * j) * kRadBias) / radSquared);
}

// Tracks two winners. The neuron nearest by plain distance has its frequency and bias adjusted,
// but the one returned is nearest after its bias is subtracted, so neurons that win often give way
// to others. Ties go to the lower position.
int32_t NeuQuant::contest(const int32_t sample[kChannels])
{
    int32_t bestDistance = INT_MAX;
    int32_t bestBiasDistance = INT_MAX;
    int32_t best = 0;
    int32_t bestBiased = 0;
    for (size_t i = 0; i < m_network.size(); ++i) {
        const Neuron& neuron = m_network[i];
        uint32_t squares = 0;
        for (int32_t k = 0; k < kChannels; ++k) {
            const int32_t d = neuron[size_t(k)] - sample[k];
            squares += uint32_t(d * d);
        }
        const int32_t distance = int32_t(squareRoot(squares));
        if (distance < bestDistance) {
            bestDistance = distance;
            best = int32_t(i);
        }
        const int32_t biasDistance = distance - (m_bias[i] >> (kFrequencyBiasShift - kNetBiasShift));
        if (biasDistance < bestBiasDistance) {
            bestBiasDistance = biasDistance;
            bestBiased = int32_t(i);
        }
        // Each neuron gives up 1/1024 of its frequency and gains 1024 times that amount in bias. A
        // frequency of 4096 loses 4 and adds 4096 to the bias, worth one unit of distance.
        const int32_t betaFrequency = m_frequency[i] >> kBetaShift;
        m_frequency[i] -= betaFrequency;
        m_bias[i] += betaFrequency << kGammaShift;
    }
    m_frequency[size_t(best)] += kBeta;
    // A win costs 65536 of bias, which is 16 units of distance or one byte step in a channel.
    m_bias[size_t(best)] -= kBetaGamma;
    return bestBiased;
}

// Moves the neuron by alpha / 1024 of its gap to the sample. At the initial alpha it lands on the
// sample exactly; at 512 it covers half the gap.
void NeuQuant::moveWinner(int32_t alpha, int32_t winner, const int32_t sample[kChannels])
{
    Neuron& neuron = m_network[size_t(winner)];
    for (int32_t k = 0; k < kChannels; ++k)
        neuron[size_t(k)] -= (alpha * (neuron[size_t(k)] - sample[k])) / kInitialAlpha;
}

// Walks outwards from the winner on both sides at once, giving the two neurons at equal distance
// the same strength. Both limits are exclusive, so the neuron at distance rad stays put. Strengths
// start at 1 because entry 0 belongs to the winner, which moveWinner has already moved.
void NeuQuant::moveNeighbours(int32_t rad, int32_t winner, const int32_t sample[kChannels])
{
    const int32_t n = int32_t(m_network.size());
    const int32_t low = std::max(winner - rad, -1);
    const int32_t high = std::min(winner + rad, n);
    int32_t up = winner + 1;
    int32_t down = winner - 1;
    size_t power = 1;
    while ((up < high || down > low) && power < m_radiusPower.size()) {
        const int32_t a = m_radiusPower[power++];
        for (int32_t* at : {up < high ? &up : nullptr, down > low ? &down : nullptr}) {
            if (at == nullptr)
                continue;
            Neuron& neuron = m_network[size_t(*at)];
            for (int32_t k = 0; k < kChannels; ++k)
                neuron[size_t(k)] -= (a * (neuron[size_t(k)] - sample[k])) / kAlphaRadBias;
        }
        if (up < high)
            ++up;
        if (down > low)
            --down;
    }
}

void NeuQuant::learn(int32_t learningCycles)
{
    if (m_length < kChannels)
        return;
    const int32_t alphaDecrement = 30 + (m_samplingFactor - 1) / 3;
    const uint64_t samples = m_length / (uint64_t(kChannels) * uint64_t(m_samplingFactor));
    // Samples between two decay steps, at least 1 so that the remainder taken below never divides
    // by zero. With 4096 samples and 128 cycles, strength and reach shrink after every 32 samples.
    const uint64_t delta = std::max<uint64_t>(samples / uint64_t(std::max(learningCycles, 1)), 1);
    int32_t alpha = kInitialAlpha;
    int32_t radius = int32_t(m_network.size() >> 3) << kRadiusBiasShift;
    int32_t rad = int32_t(m_network.size() >> 3);
    setRadiusPowers(rad, alpha);
    // Reduced below the length so that tiny images work too: 64 bytes turn the step of 1996 into
    // 12.
    const uint64_t step = learningStep(m_length) % m_length;
    // Whole pixels only: a training length that is not a multiple of four ends before its tail.
    const uint64_t whole = m_length - m_length % kChannels;
    uint64_t position = 0;
    for (uint64_t i = 0; i < samples;) {
        int32_t sample[kChannels];
        for (int32_t k = 0; k < kChannels; ++k)
            sample[k] = int32_t(m_bytes[position + uint64_t(k)]) << kNetBiasShift;
        const int32_t winner = contest(sample);
        moveWinner(alpha, winner, sample);
        if (rad != 0)
            moveNeighbours(rad, winner, sample);
        position = (position + step) % m_length;
        if (position >= whole)
            position %= kChannels;
        ++i;
        if (i % delta == 0) {
            // With a sampling factor of 1, alpha goes from 1024 to 990 in the first decay. For 256
            // neurons the radius goes from 2048 to 1980, so rad drops from 32 to 30.
            alpha -= alpha / alphaDecrement;
            radius -= radius / kRadiusDecrement;
            rad = radius >> kRadiusBiasShift;
            // A reach of 1 covers no neighbour, as the limits are exclusive, so from here on only
            // the winner moves.
            if (rad <= 1)
                rad = 0;
            setRadiusPowers(rad, alpha);
        }
    }
}

void NeuQuant::unbias()
{
    // Adding 8 before the shift rounds to the nearest byte. The cap matters for networks above 256
    // neurons, where a start value of 4091 would round to 256.
    for (Neuron& neuron : m_network)
        for (int32_t k = 0; k < kChannels; ++k)
            neuron[size_t(k)] = std::min((neuron[size_t(k)] + (1 << (kNetBiasShift - 1))) >> kNetBiasShift, 255);
}

// A selection sort that swaps whole neurons, so the original position travels with its colour.
// Channel 1 is used as an index into the 256-entry table and must already be a byte.
void NeuQuant::buildIndex()
{
    const int32_t n = int32_t(m_network.size());
    const int32_t last = n - 1;
    int32_t previous = 0;
    int32_t start = 0;
    for (int32_t i = 0; i < n; ++i) {
        int32_t smallest = i;
        int32_t smallValue = m_network[size_t(i)][1];
        for (int32_t j = i + 1; j < n; ++j) {
            if (m_network[size_t(j)][1] < smallValue) {
                smallest = j;
                smallValue = m_network[size_t(j)][1];
            }
        }
        if (smallest != i)
            std::swap(m_network[size_t(i)], m_network[size_t(smallest)]);
        if (smallValue != previous) {
            // A value that occurs gets the middle of its run, and the values skipped before the
            // next one get where that next run starts. Sorted values 3, 3, 7 give entry 3 the
            // position 1 and entries 4 to 6 the position 2.
            m_index[size_t(previous)] = (start + i) >> 1;
            for (int32_t j = previous + 1; j < smallValue; ++j)
                m_index[size_t(j)] = i;
            previous = smallValue;
            start = i;
        }
    }
    m_index[size_t(previous)] = (start + last) >> 1;
    for (int32_t j = previous + 1; j < 256; ++j)
        m_index[size_t(j)] = last;
}

int32_t NeuQuant::search(int32_t c0, int32_t c1, int32_t c2, int32_t c3) const
{
    const int32_t colour[kChannels] = {c0, c1, c2, c3};
    // Byte channels are at most 510 apart by root, so some neuron always beats this start value.
    uint32_t bestDistance = 1000;
    // The root never falls as its argument grows, so a neuron no nearer by squares than the best
    // cannot be nearer by roots, and its root is not needed.
    uint32_t bestSquares = UINT32_MAX;
    int32_t best = -1;
    for (const Neuron& neuron : m_network) {
        uint32_t squares = 0;
        for (int32_t k = 0; k < kChannels; ++k) {
            const int32_t d = neuron[size_t(k)] - colour[k];
            squares += uint32_t(d * d);
        }
        if (squares >= bestSquares)
            continue;
        const uint32_t distance = squareRoot(squares);
        if (distance < bestDistance) {
            bestDistance = distance;
            bestSquares = squares;
            // Returns the position from before sorting, which still matches a palette written from
            // the neurons before buildIndex.
            best = neuron[kChannels];
        }
    }
    return best;
}

} // namespace kz::graphics
