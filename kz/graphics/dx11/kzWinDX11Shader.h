#pragma once

// Runs on OpenGL 4.5 over EGL (platform/gfx); named after the interface it stands in for.

#include "kz/graphics/kzShader.h"
#include "kz/thread/kzJob.h"
#include "platform/gfx/gfx.h"

#include <cstdint>
#include <vector>

namespace kz::graphics {

class MaterialManager;

// The input format and byte size of a vertex element type; false, with a "FORMAT=" line and the
// outputs left as they were, for a type the device has no format for.
bool getDXVertexFormat(int32_t type, gfx::Format& format, uint32_t& size);

// The stream-output declaration of a geometry stage exporting count records of the type: entry k
// captures all four components of "POS" k into slot 0; one stride of count records. False, with
// nothing written, for counts above WinDX11Shader::kMaxStreamOutputEntries.
bool makeStreamOutputDeclaration(uint32_t count, int32_t type, gfx::StreamOutputEntry* entries, uint32_t& stride);

// The base name pixel objects are looked up under on adapters of other vendors: for the terrain
// and parallax names of the list, a vendor folder of the directory and the name with ".fx"; any
// other base name unchanged.
String getVendorShaderPath(const String& baseName);

// The device form of a shader: the compiled objects of every technique ("<base>_<entry>.o" read
// through the file manager), the input layout of the hardware vertex format, and the renderer the
// definition names. Everything is made on the constructing thread; binding is the Render thread's.
class WinDX11Shader : public Shader, public thread::Job {
public:
    static constexpr uint32_t kPlainPathVendorId = 0x1002;
    static constexpr uint32_t kMaxStreamOutputEntries = 16;
    static constexpr uint32_t kMaxInputElements = 64;

    // Reads the definition and, when it names a base name, makes the device objects at once.
    WinDX11Shader(const String& path, MaterialManager* creator = nullptr);
    ~WinDX11Shader() override;

    int32_t run() override;

    // The object file of an entry of the stage: base + "_" + entry + ".o", pixel objects under the
    // vendor path unless the adapter's vendor is kPlainPathVendorId.
    static String objectFileName(const String& base, const String& entry, gfx::ShaderStage stage, uint32_t vendorId);

    // The input layout of the hardware vertex format checked against the vertex object's bytes.
    void createVertexDeclaration(const void* bytecode, size_t size);
    // Binds the input layout, the triangle-list topology, and the current technique's states and
    // stages; the technique becomes the bound one.
    void bind();
    // States and stages again only when the current technique is not the bound one.
    void rebindTechnique();

    gfx::InputLayout* getInputLayout() const { return m_inputLayout.get(); }
    int32_t getBoundTechnique() const { return m_boundTechnique; }
    gfx::Shader* getStage(gfx::ShaderStage stage, int32_t technique) const;

private:
    // The whole object file into bytes; false when it does not open.
    static bool readObject(const String& name, std::vector<uint8_t>& bytes);
    void createStages(size_t technique, const String& base, uint32_t vendorId, std::vector<uint8_t>& bytes);
    void bindStatesAndStages();

    MaterialManager* m_creator;
    String m_path;
    gfx::Ref<gfx::InputLayout> m_inputLayout;
    int32_t m_boundTechnique = 0;
    std::vector<gfx::Ref<gfx::Shader>> m_vertexShaders;
    std::vector<gfx::Ref<gfx::Shader>> m_pixelShaders;
    std::vector<gfx::Ref<gfx::Shader>> m_geometryShaders;
};

} // namespace kz::graphics
