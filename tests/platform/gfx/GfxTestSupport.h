#pragma once

#include "platform/gfx/gfx.h"
#include "platform/gfx/gfxFormat.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// Both devices under one suite: a parameter names the device each case runs on.
namespace gfxtest {

enum class Backend { Record, Gl };

inline const char* backendName(const testing::TestParamInfo<Backend>& info)
{
    return info.param == Backend::Record ? "record" : "gl";
}

// The warnings and errors logged while it lives.
class LogCapture {
public:
    LogCapture()
    {
        gfx::setLogSink([this](gfx::LogLevel level, const std::string& line) {
            if (level != gfx::LogLevel::Info)
                lines.push_back(line);
        });
    }
    ~LogCapture() { gfx::setLogSink(nullptr); }
    std::vector<std::string> lines;
};

// While it lives the hardware driver kind makes the OpenGL device, whatever ZORVAN_GFX says: under
// "record" the factory answers every driver kind with a record device, and the cases written for
// the OpenGL device (which look inside its objects, or at a window) would read a record object as
// one of its own.
class OpenGlSettings {
public:
    OpenGlSettings() : m_saved(gfx::settings())
    {
        gfx::Settings openGl = m_saved;
        openGl.recordOnly = false;
        gfx::setSettings(openGl);
    }
    ~OpenGlSettings() { gfx::setSettings(m_saved); }
    OpenGlSettings(const OpenGlSettings&) = delete;
    OpenGlSettings& operator=(const OpenGlSettings&) = delete;

private:
    const gfx::Settings m_saved;
};

// A device of the backend, created as the renderer creates its own (levels 11.0, 10.1, 10.0).
inline gfx::Ref<gfx::Device> makeDevice(Backend backend)
{
    static const gfx::FeatureLevel kLevels[] = {gfx::FeatureLevel::Level11_0, gfx::FeatureLevel::Level10_1,
                                                gfx::FeatureLevel::Level10_0};
    gfx::Ref<gfx::Device> device;
    gfx::FeatureLevel level;
    const gfx::DriverKind kind = backend == Backend::Record ? gfx::DriverKind::Reference : gfx::DriverKind::Hardware;
    const OpenGlSettings openGl;
    EXPECT_EQ(gfx::createDevice(kind, kLevels, 3, device, level), gfx::Result::Ok);
    if (device && (device->recordStats() != nullptr) != (backend == Backend::Record)) {
        ADD_FAILURE() << "the factory made the other device";
        device.reset();
    }
    return device;
}

// A staging copy of one subresource of a texture, read row by row at the pitch the map returns.
inline std::vector<uint8_t> readBack(gfx::Device& device, gfx::Texture* texture, uint32_t subresource,
                                     uint32_t* pitchSeen = nullptr)
{
    gfx::TextureDesc desc = texture->desc();
    desc.usage = gfx::Usage::Staging;
    desc.bindFlags = 0;
    desc.cpuAccess = gfx::CpuAccess::Read;
    desc.miscFlags &= gfx::Misc::TextureCube;
    desc.sampleCount = 1;
    gfx::Ref<gfx::Texture> staging;
    if (device.createTexture(desc, nullptr, staging) != gfx::Result::Ok)
        return {};
    gfx::Context& context = *device.immediateContext();
    context.copyRegion(staging.get(), subresource, 0, 0, 0, texture, subresource, nullptr);
    gfx::MappedSubresource mapped;
    if (context.map(staging.get(), subresource, gfx::MapKind::Read, mapped) != gfx::Result::Ok)
        return {};
    const uint32_t mips = desc.mipLevels;
    const uint32_t mip = subresource % mips;
    const uint32_t width = std::max(desc.width >> mip, 1u);
    const uint32_t height = std::max(desc.height >> mip, 1u);
    const uint32_t depth = desc.kind == gfx::ResourceKind::Texture3D ? std::max(desc.depth >> mip, 1u) : 1;
    const gfx::FormatInfo& info = *gfx::formatInfo(desc.format);
    const uint32_t rows = gfx::elementsAcross(info, height);
    const uint32_t rowBytes = gfx::rowBytes(info, width);
    std::vector<uint8_t> out(size_t(rowBytes) * rows * depth);
    for (uint32_t z = 0; z < depth; ++z)
        for (uint32_t y = 0; y < rows; ++y)
            std::memcpy(&out[(size_t(z) * rows + y) * rowBytes],
                        static_cast<uint8_t*>(mapped.data) + size_t(z) * mapped.depthPitch + size_t(y) * mapped.rowPitch,
                        rowBytes);
    if (pitchSeen)
        *pitchSeen = mapped.rowPitch;
    context.unmap(staging.get(), subresource);
    return out;
}

inline bool writePng(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y)
        png_write_row(png, &rgb[size_t(y) * width * 3]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

// Where tests leave the pictures they draw: ZV_TEST_OUTPUT, else the test's temporary folder.
inline std::string outputPath(const std::string& file)
{
    const char* folder = std::getenv("ZV_TEST_OUTPUT");
    const std::filesystem::path output = folder ? folder : testing::TempDir();
    std::error_code made;
    std::filesystem::create_directories(output, made);
    return (output / file).string();
}

} // namespace gfxtest
