#pragma once

#include "ViroriDeze/Platform/Core/String.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Base64 with the standard alphabet and "=" padding; decoding is lenient: it stops at the first
// "=" or character outside the alphabet, and a final partial group gives what it can.
namespace hs {

Vexmar::String base64Encode(const std::uint8_t* pBytes, std::size_t uiCount);
std::string base64Decode(const Vexmar::qChar* szText);
std::vector<std::uint8_t> base64DecodeBytes(const Vexmar::String& text);

} // namespace hs
