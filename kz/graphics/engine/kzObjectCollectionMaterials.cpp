#include "kz/graphics/engine/kzObjectCollection.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

#include "kz/base/kzLogSink.h"
#include "kz/base/kzRef.h"
#include "kz/graphics/kzImageLoaderManager.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureAtlas.h"
#include "kz/graphics/kzTextureCache.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureManager.h"
#include "kz/system/kzServiceRegistry.h"

// Material building: a material entry's definition turned into its material's shader, parameter
// values and texture file names.

namespace kz::graphics::engine {

namespace {

// The file name of the child of the sources node whose "name" is the name; empty without one.
String sourceFileName(const DBNode* sources, const String& name)
{
    if (sources == nullptr)
        return String();
    for (const DBNode* child = sources->getFirstChild(); child != nullptr; child = child->getNextSibling())
        if (ObjectCollection::textOf(*child, "name") == name)
            return ObjectCollection::textOf(*child, "filename");
    return String();
}

// The source names of an expression such as "mask[r]+dirt[g]": each operand is a name, "[", one
// channel character and "]", and one operator character stands between two operands.
void appendOperandFiles(String& key, const DBNode* sources, const std::string& expression)
{
    std::string rest = expression;
    while (!rest.empty()) {
        const size_t bracket = rest.find('[');
        if (bracket == std::string::npos)
            return;
        key += sourceFileName(sources, String(rest.substr(0, bracket).c_str()));
        rest.erase(0, bracket + 3);
        if (rest.empty())
            return;
        rest.erase(0, 1);
    }
}

void applyParameters(Material& material, const DBNode& sources)
{
    ShaderData* parameters = material.getParameters();
    if (parameters == nullptr)
        return;
    const ShaderData* shape = material.getShader()->getParameterTemplate();
    for (const DBNode* child = sources.getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        const uint32_t hash = HashKey(ObjectCollection::textOf(*child, "name")).getHash();
        const ShaderParameter* parameter = shape != nullptr ? shape->findParameter(hash) : nullptr;
        float* values = parameter != nullptr ? parameters->findParameterValue(hash) : nullptr;
        if (values == nullptr)
            continue;
        for (int32_t m = 0; m < parameter->m_count; ++m) {
            char key[24];
            std::snprintf(key, sizeof key, "value%d", m);
            const DBValue* value = child->getValue(HashKey(key));
            values[m] = value != nullptr ? value->getFloat() : 0.0f;
        }
    }
}

// Waits until the texture's pending data is ready, then takes the texture out of its manager's
// cache and deletes the data: a reload files the texture in the cache again, and the old cache
// node would outlive it.
void dropData(Texture& texture)
{
    TextureData* data = texture.getData();
    if (data == nullptr)
        return;
    data->waitUntilReady();
    if (texture.getManager() != nullptr && texture.getManager()->getCache() != nullptr)
        texture.getManager()->getCache()->removeTexture(&texture);
    texture.setData(nullptr);
    delete data;
}

// The texture of a non-atlas kind for the file, with the caller's reference; null for kind 1
// and unknown kinds.
Texture* textureOfKind(const TextureInput& input, const String& path)
{
    constexpr uint32_t kManaged = 0x4000;
    constexpr uint32_t kCube = 0x4800;
    auto* manager = getService<TextureManager>();
    Texture* texture = nullptr;
    switch (input.m_type) {
    case 0:
        return new Texture(0, "", 0, 0, static_cast<uint32_t>(input.m_pixelFormat), nullptr, 0, 1);
    case 2:
    case 3:
        texture = manager != nullptr ? manager->getTexture(path.getData(), input.m_type == 2 ? kManaged : kCube, false)
                                     : nullptr;
        if (texture != nullptr)
            texture->waitForData(true);
        return texture;
    case 4:
        if (auto* loaders = getService<ImageLoaderManager>())
            return loaders->loadImage(path.getData());
        return nullptr;
    case 5:
        return manager != nullptr ? manager->getTexture(path.getData(), kManaged, false) : nullptr;
    default:
        return nullptr;
    }
}

// Materials marked "tiledAtlas" go into the tiled pass of their atlases.
bool isTiledAtlasMaterial(const ObjectCollection::ObjectInfo& entry)
{
    const DBNode* node = entry.m_definition.searchNode(HashKey("material"));
    const DBValue* tiled = node != nullptr ? node->getValue(HashKey("tiledAtlas")) : nullptr;
    return tiled != nullptr && tiled->getUInt() != 0;
}

// Drops the data of the slot's texture as dropData does, then clears the slot.
void emptySlot(Material& material, int32_t slot)
{
    if (Texture* held = material.getTexture(slot)) {
        dropData(*held);
        material.setTexture(slot, nullptr);
    }
}

// Visits the texture inputs of the atlas's index of the category's materials that a rebuild for
// the package takes: those not exclusive to a package, those of the package, all for 255. Sub-
// categories are the caller's.
template <typename Visit>
void forEachAtlasInput(int32_t package, ObjectCollection::Category& category, int32_t atlasIndex, Visit&& visit)
{
    for (auto* node = category.firstObject(); node != nullptr; node = node->m_next) {
        ObjectCollection::ObjectInfo& entry = *node->m_value;
        Material* material = entry.m_type == 1 ? entry.getMaterial() : nullptr;
        const bool chosen = !entry.m_exclusive || entry.m_packageId == package || package == 255;
        if (material == nullptr || !chosen || material->getShader() == nullptr)
            continue;
        const std::vector<TextureInput>& inputs = material->getShader()->getTextureInputs();
        const int32_t count = std::min(static_cast<int32_t>(inputs.size()), Material::kTextureSlots);
        for (int32_t slot = 0; slot < count; ++slot) {
            const TextureInput& input = inputs[static_cast<size_t>(slot)];
            if (input.m_type == 1 && input.m_atlasIndex == atlasIndex)
                visit(entry, *material, slot, input);
        }
    }
}

} // namespace

String ObjectCollection::makeSourceKey(const ObjectInfo& entry, const TextureInput& input) const
{
    const DBNode* sources = entry.m_definition.searchNode(HashKey("sources"));
    String key;
    for (const TextureInputChannel& channel : input.m_channels) {
        key += channel.m_source;
        key += channel.m_channel;
        const std::string source = channel.m_source.getData();
        if (source.find('[') != std::string::npos)
            appendOperandFiles(key, sources, source);
        else
            key += sourceFileName(sources, channel.m_source);
    }
    return key;
}

String ObjectCollection::textureSuffix(const TextureInput& input)
{
    static const char* const kEndings[] = {".tex", "_atlas.tex", "_default.tex", "_cube.tex", "_software.tex",
                                           "_volume.tex"};
    if (input.m_type < 0 || input.m_type >= static_cast<int32_t>(std::size(kEndings)))
        return String();
    String suffix("_");
    suffix += input.m_name;
    suffix += kEndings[input.m_type];
    return suffix;
}

String ObjectCollection::makeTextureFileName(const ObjectInfo& entry, const TextureInput& input) const
{
    String path;
    if (entry.m_packageId != 0)
        path.format("pack%u/", static_cast<unsigned>(entry.m_packageId));
    String name;
    name.format("images/materials/%u", HashKey(makeSourceKey(entry, input)).getHash());
    path += name;
    path += textureSuffix(input);
    return path;
}

void ObjectCollection::buildMaterial(ObjectInfo* entry, bool force)
{
    Material* material = entry != nullptr && entry->m_type == 1 ? entry->getMaterial() : nullptr;
    if (material == nullptr)
        return;
    entry->m_needsUpdate = 0;
    material->setFlags(material->getFlags() | Material::FlagTexturesChanged);

    const DBNode* shaderNode = entry->m_definition.searchNode(HashKey("shader"));
    const String shaderName = shaderNode != nullptr ? textOf(*shaderNode, "filename") : String();
    auto* manager = getService<MaterialManager>();
    if (!shaderName.isEmpty() && manager != nullptr) {
        if (const auto shader = Ref<Shader>::adopt(manager->getShader(shaderName, true)))
            material->setShader(shader.get());
    }
    if (material->getShader() == nullptr)
        return;
    if (const DBNode* sources = entry->m_definition.searchNode(HashKey("sources")))
        applyParameters(*material, *sources);
    buildTextures(*entry, *material, force);
}

void ObjectCollection::buildTextures(ObjectInfo& entry, Material& material, bool force)
{
    const std::vector<TextureInput>& inputs = material.getShader()->getTextureInputs();
    const int32_t count = std::min(static_cast<int32_t>(inputs.size()), Material::kTextureSlots);
    for (int32_t slot = 0; slot < count; ++slot) {
        const TextureInput& input = inputs[static_cast<size_t>(slot)];
        const String path = makeTextureFileName(entry, input);
        Texture* held = material.getTexture(slot);
        if (force && input.m_type != 1 && held != nullptr)
            dropData(*held);
        // The material's reference is its hold on an atlas entry: letting it go gives the entry
        // back, and the last holder's release takes it out of the atlas.
        if (held != nullptr && held->getAtlas() != nullptr)
            material.setTexture(slot, nullptr);
        material.setTexture(slot, Ref<Texture>::adopt(textureOfKind(input, path)).get());
        if (force && material.getTexture(slot) != nullptr)
            material.getTexture(slot)->waitForData(false);
        if (input.m_type == 1 && m_buildAtlasTextures)
            addToAtlas(material, slot, input, path, isTiledAtlasMaterial(entry));
    }
}

TextureAtlas* ObjectCollection::atlasFor(const TextureInput& input)
{
    const int32_t index = input.m_atlasIndex;
    // The index comes from a shader definition file.
    if (index < 0 || index >= m_atlases.getCount()) {
        KZ_LOG_WARNING("Texture input \"%s\" names atlas %d of %d\n", input.m_name.getData(), static_cast<int>(index),
                       static_cast<int>(m_atlases.getCount()));
        return nullptr;
    }
    if (m_atlases[index] == nullptr) {
        constexpr uint32_t kOutputFlags = 0x4000;
        constexpr int32_t kLevels = 4;
        SamplingState sampling;
        sampling.m_filter = index == 1 || index == 2 ? 8193 : 1;
        m_atlases[index] = new TextureAtlas(input.m_atlasSize, input.m_atlasSize,
                                            static_cast<uint32_t>(input.m_pixelFormat), kLevels, 0, kOutputFlags,
                                            input.m_borderWrap ? 1 : 0, &sampling);
    }
    return m_atlases[index];
}

void ObjectCollection::addToAtlas(Material& material, int32_t slot, const TextureInput& input, const String& path,
                                  bool tiled)
{
    TextureAtlas* atlas = atlasFor(input);
    if (atlas == nullptr)
        return;
    // A new entry comes with the atlas's own reference, a known one with one more for the caller:
    // the material keeps one reference, its slot's, either way.
    const bool known = atlas->findEntry(path.getData()) != nullptr;
    if (Texture* texture = atlas->addTexture(path.getData(), nullptr, nullptr, tiled ? 1 : 0)) {
        material.setTexture(slot, texture);
        if (known)
            texture->release();
    }
    atlas->update(true, false);
}

void ObjectCollection::buildAtlases(int32_t package, Category* category, int32_t atlasIndex, bool tiledPass)
{
    if (category == nullptr) {
        for (int32_t index = 0; index < m_atlases.getCount(); ++index) {
            if (m_atlases[index] != nullptr)
                m_atlases[index]->clear();
            buildAtlases(package, m_rootCategory, index, true);
            buildAtlases(package, m_rootCategory, index, false);
            if (m_atlases[index] != nullptr)
                m_atlases[index]->rebuild(false, true);
        }
        return;
    }
    forEachAtlasInput(package, *category, atlasIndex, [&](ObjectInfo& entry, Material& material, int32_t slot,
                                                          const TextureInput& input) {
        const String path = makeTextureFileName(entry, input);
        emptySlot(material, slot);
        if (atlasFor(input) != nullptr && isTiledAtlasMaterial(entry) == tiledPass)
            addToAtlas(material, slot, input, path, tiledPass);
    });
    for (auto* node = category->firstChild(); node != nullptr; node = node->m_next)
        buildAtlases(package, node->m_value, atlasIndex, tiledPass);
}

} // namespace kz::graphics::engine
