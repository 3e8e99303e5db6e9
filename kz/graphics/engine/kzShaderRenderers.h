#pragma once

#include <cstdint>

namespace kz::graphics {

class MaterialManager;

// The registered names of the shader passes, in the order of registration.
const char* const* getShaderRendererNames(int32_t& count);

// Registers one factory per pass class under the hash of its name, in the order of the names;
// a name already taken keeps its first factory. Start-up, before any shader loads. Returns how
// many factories were taken.
int32_t registerShaderRenderers(MaterialManager& manager);

} // namespace kz::graphics
