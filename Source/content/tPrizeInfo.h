#pragma once

#include <cstdint>

// The money of one prize line: for finishing, then for reaching bronze, silver, gold and platinum.
struct PrizeInfo {
    static constexpr int kAmountCount = 5;
    uint16_t amounts[kAmountCount] = {};
};
