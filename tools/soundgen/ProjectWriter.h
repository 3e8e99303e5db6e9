#pragma once

#include "kz/soundsystem/events/kzEventProject.h"
#include "kz/soundsystem/events/kzSoundBank.h"

#include <cstdint>
#include <vector>

namespace soundgen {

// One sample of a bank as it is stored: its entry and its encoded data.
struct BankSample {
    kz::soundsystem::SoundBankEntry m_entry;
    std::vector<uint8_t> m_data;
};

// The event project and sound bank files, written field by field in the formats their readers
// document (kzEventProject.h, kzSoundBank.h).
std::vector<uint8_t> writeEventProject(const kz::soundsystem::EventProjectData& project);
std::vector<uint8_t> writeSoundBank(const std::vector<BankSample>& samples);

} // namespace soundgen
