/*
 * Composes textures whose four channels are each copied from a source texture or computed by an
 * expression. Channels are collected with setChannel() and closed off by addDefinition(), which
 * queues them; compose() then waits for the sources and turns each queued definition into one
 * output. Pixels are put together as four-byte RGBA, level by level, and only afterwards wrapped
 * and converted to the requested format. The source map is shared and read under the lock, while
 * the definitions are handled without it.
 */
#include "kz/graphics/engine/kzMaterialInputBuilder.h"

#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/kzMaterialChannelExpression.h"
#include "kz/graphics/kzPixelFormat.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/sw/kzLevelAccess.h"
#include "kz/graphics/sw/kzTextureConverter.h"
#include "kz/graphics/sw/kzTextureDataSW.h"
#include "kz/graphics/sw/kzTextureResampling.h"

#include <cstring>

namespace kz::graphics {

using namespace level_access;

namespace {

constexpr uint32_t kMaterialInputPixelBytes = 4;
// The format the outputs are composed in: bytes red, green, blue, alpha, so channel c is byte c.
constexpr uint32_t kMaterialInputComposeFormat = code(kz::graphics::PixelFormat::Rgba8);

// One level of a loaded source as the channels read it: bytes outside its pixels read 0.
struct MaterialInputLevelView {
    const uint8_t* m_pixels = nullptr;
    uint32_t m_width = 0, m_height = 0, m_depth = 0;
    uint64_t m_bytes = 0;

    MaterialInputLevelView() = default;
    MaterialInputLevelView(const Texture* source, int32_t level)
    {
        // A null source, a level the source lacks or pixels that are not 32 bits wide leave the
        // view empty, and byteAt() then answers 0 for every position.
        if (source == nullptr || level >= levelsOf(*source) || pixelBits(*source) != 8 * kMaterialInputPixelBytes)
            return;
        m_pixels = pixelsOfLevel(*source, level);
        m_width = sideOfLevel(source->getWidth(), level);
        m_height = sideOfLevel(source->getHeight(), level);
        m_depth = source->getType() == 3 ? sideOfLevel(source->getDepth(), level) : 1;
        m_bytes = bytesOfLevel(*source, level);
    }

    uint8_t byteAt(uint32_t x, uint32_t y, uint32_t z, int32_t component) const
    {
        if (m_pixels == nullptr || component < 0 || component >= int32_t(kMaterialInputPixelBytes) || x >= m_width ||
            y >= m_height || z >= m_depth)
            return 0;
        // Slices, rows and pixels are stored without gaps. In a level 4 pixels wide, x 1 and y 2
        // in slice 0 is pixel 9, and its component 2 is byte 38.
        const uint64_t pixel = (uint64_t(z) * m_height + y) * m_width + x;
        const uint64_t at = pixel * kMaterialInputPixelBytes + uint64_t(component);
        return at < m_bytes ? m_pixels[at] : 0;
    }
};

} // namespace

// A granularity of 0 or less is replaced by 1.
MaterialInputBuilder::MaterialInputBuilder(const int32_t (&commonSize)[3], int32_t granularity)
    : m_commonSize{commonSize[0], commonSize[1], commonSize[2]},
      m_givenSize{commonSize[0], commonSize[1], commonSize[2]},
      m_granularity(granularity > 0 ? granularity : 1)
{
}

MaterialInputBuilder::~MaterialInputBuilder()
{
    // The loop below walks the map without taking the lock, so it relies on this wait having
    // finished.
    waitForSources();
    for (auto it = m_sources.begin(); it.isValid(); it.next())
        it.getValue().reset();
}

void MaterialInputBuilder::setChannel(int32_t index, const String& text, int32_t component)
{
    if (index < 0 || index > 3)
        return;
    Channel& channel = m_current.m_channels[index];
    // A bracket anywhere in the text makes it an expression; without one the whole text is a
    // source name and the component picks the byte.
    channel.m_expression = std::strchr(text.getData(), '[') != nullptr;
    channel.m_text = text;
    channel.m_component = component;
}

void MaterialInputBuilder::addDefinition(const String& name, uint32_t pixelFormat, int32_t type, int32_t borderWrap)
{
    m_current.m_name = name;
    m_current.m_pixelFormat = pixelFormat;
    m_current.m_type = type;
    m_current.m_borderWrap = borderWrap;
    // The queue keeps a copy, so the working definition can be reused. Its channels are then reset
    // to component -1, which writeLevel() skips, so an unset channel does not inherit the previous
    // definition's source.
    m_definitions.pushBack(m_current);
    for (Channel& channel : m_current.m_channels) {
        channel.m_text = String();
        channel.m_component = -1;
    }
}

Texture* MaterialInputBuilder::findSource(uint32_t nameHash) const
{
    // The lock covers only the lookup. The returned pointer is not counted and stays valid only as
    // long as the map keeps its reference.
    thread::LockGuard hold(&m_lock);
    const kz::Ref<Texture>* found = m_sources.find(nameHash);
    return found != nullptr ? found->get() : nullptr;
}

int32_t MaterialInputBuilder::getSourceCount() const
{
    thread::LockGuard hold(&m_lock);
    return m_sources.getCount();
}

void MaterialInputBuilder::getCommonSize(int32_t (&size)[3]) const
{
    thread::LockGuard hold(&m_lock);
    for (int i = 0; i < 3; ++i)
        size[i] = m_commonSize[i];
}

void MaterialInputBuilder::compose(List<Texture*>& out)
{
    waitForSources();
    // With no source at all the output list is untouched and the definitions stay queued.
    if (getSourceCount() == 0)
        return;
    // Size and level count are carried from one definition to the next: one that finds no source
    // of its own takes those of the definition before it, and yields null if no size has been
    // found yet.
    int32_t size[3] = {0, 0, 0};
    int32_t levels = 0;
    while (!m_definitions.isEmpty()) {
        const Definition definition = m_definitions.popFront();
        // The list gets one entry per definition in queue order, null included, so positions still
        // match.
        out.pushBack(composeOne(definition, size, levels));
    }
}

Texture* MaterialInputBuilder::composeOne(const Definition& definition, int32_t (&size)[3], int32_t& levels)
{
    const Texture* sizeSource = nullptr;
    for (const Channel& channel : definition.m_channels) {
        // The first channel in order whose text names a source decides the size. The whole text is
        // hashed, brackets included.
        if ((sizeSource = findSource(HashKey(channel.m_text).getHash())) != nullptr)
            break;
    }
    if (sizeSource != nullptr) {
        size[0] = sizeSource->getWidth(), size[1] = sizeSource->getHeight(), size[2] = sizeSource->getDepth();
        levels = sizeSource->getLevelCount();
    }
    if (size[0] <= 0 || size[1] <= 0 || levels <= 0)
        return nullptr;
    auto output = kz::makeRef<Texture>(TextureStorageCpu, "", definition.m_type, size[0], size[1], size[2],
                                       kMaterialInputComposeFormat, nullptr, 0, levels);
    TextureDataSW::attachLevels(*output);
    if (sizeSource != nullptr)
        copyRegions(*sizeSource, *output);
    for (int32_t level = 0; level < levels; ++level)
        writeLevel(*output, definition, level);
    // Wrapping runs before the conversion and so works on the composed RGBA pixels. Adopting the
    // result takes over its reference without adding one, and the texture it replaces is let go.
    if (definition.m_borderWrap != 0) {
        Texture* wrapped = resampleWrapped(*output);
        if (wrapped == nullptr)
            return nullptr;
        output = kz::Ref<Texture>::adopt(wrapped);
    }
    if (output->getFormat() != definition.m_pixelFormat) {
        TextureConverter converter;
        Texture* converted = converter.convert(*output, definition.m_pixelFormat, converter.getDither());
        output = kz::Ref<Texture>::adopt(converted);
    }
    // Hands the reference to the caller, who has to release the texture.
    return output.detach();
}

void MaterialInputBuilder::writeLevel(Texture& output, const Definition& definition, int32_t level) const
{
    const uint32_t width = sideOfLevel(output.getWidth(), level);
    const uint32_t height = sideOfLevel(output.getHeight(), level);
    const uint32_t depth = output.getType() == 3 ? sideOfLevel(output.getDepth(), level) : 1;
    const uint64_t bytes = uint64_t(width) * height * depth * kMaterialInputPixelBytes;
    uint8_t* pixels = pixelsOfLevel(output, level);
    // The level must be large enough for the computed size before it is cleared and written;
    // otherwise it is left as it is.
    if (pixels == nullptr || bytesOfLevel(output, level) < bytes)
        return;
    std::memset(pixels, 0, bytes);
    for (int32_t c = 0; c < 4; ++c) {
        const Channel& channel = definition.m_channels[c];
        if (channel.m_component < 0)
            continue;
        if (channel.m_expression) {
            // Only the first slice of a volume is computed.
            const MaterialChannelExpression expression(channel.m_text.getData());
            std::vector<MaterialInputLevelView> views;
            // Constants get an empty view too, so that the term index evaluate() passes in also
            // fits this list.
            for (const MaterialChannelExpression::Term& term : expression.getTerms())
                views.emplace_back(term.m_constant ? nullptr : findSource(term.m_source), level);
            for (uint32_t y = 0; y < height; ++y) {
                for (uint32_t x = 0; x < width; ++x) {
                    const int32_t value = expression.evaluate(
                        [&](size_t term, int32_t component) { return views[term].byteAt(x, y, 0, component); });
                    // Keeps the low 8 bits and does not clamp: 300 becomes 44 and -1 becomes 255.
                    pixels[(uint64_t(y) * width + x) * kMaterialInputPixelBytes + uint32_t(c)] = uint8_t(value);
                }
            }
            continue;
        }
        const MaterialInputLevelView view(findSource(HashKey(channel.m_text).getHash()), level);
        // The channel keeps the zeros written at the start when its source is missing or
        // unreadable.
        if (view.m_pixels == nullptr)
            continue;
        // Coordinates are not scaled: where the source is smaller than the output, byteAt()
        // supplies 0 for the rest.
        for (uint32_t z = 0; z < depth; ++z)
            for (uint32_t y = 0; y < height; ++y)
                for (uint32_t x = 0; x < width; ++x)
                    pixels[((uint64_t(z) * height + y) * width + x) * kMaterialInputPixelBytes + uint32_t(c)] =
                        view.byteAt(x, y, z, channel.m_component);
    }
}

} // namespace kz::graphics
