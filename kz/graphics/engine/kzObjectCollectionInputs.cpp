/*
 * Rebuilds the input textures of one material entry and writes them out as .tex files. The entry's
 * definition names the source images, and the material's shader says which outputs it wants and
 * which source channels fill them. Both are fed to a MaterialInputBuilder, whose compose returns
 * textures that are matched to the shader's inputs by position. Sources and definitions must
 * therefore be in the builder before compose is called.
 */
#include "kz/graphics/engine/kzObjectCollection.h"

#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzTime.h"
#include "kz/base/kzRef.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/kzMaterialInputBuilder.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzTexImageLoader.h"
#include "kz/graphics/kzTexture.h"

#include <memory>

namespace kz::graphics::engine {

namespace {

// Composes the outputs in blocks of this many pixels a side, with sources brought to it.
constexpr int32_t kMaterialInputsGranularity = 128;
// The input type that makes a volume texture.
constexpr int32_t kMaterialInputsVolumeType = 5;

// A missing value reads as empty text, which is why the loop over the sources also tests for the
// values themselves.
String materialInputsValueText(const DBNode& node, const char* key)
{
    const DBValue* value = node.getValue(HashKey(key));
    return value != nullptr ? ObjectCollection::textOf(value) : String();
}

// The texture as a .tex file at the path, through the file manager; a path that does not open is
// skipped.
void materialInputsWriteTexture(Texture& texture, const String& path)
{
    MemoryStream bytes;
    if (file::g_fileManager == nullptr || !writeTexFile(texture, bytes))
        return;
    std::unique_ptr<file::File> out(file::g_fileManager->openFile(path, file::FILE_MODE_WRITE, false));
    if (out != nullptr)
        out->write(bytes.getData(), static_cast<uint32_t>(bytes.getSize()));
}

} // namespace

bool ObjectCollection::buildMaterialInputTextures(ObjectInfo* entry, uint32_t date)
{
    if (entry == nullptr || entry->m_type != 1)
        return false;
    const uint64_t start = time::getMilliseconds();
    // The marks are set before the shader and sources are looked up, so they hold even when the
    // call returns false just below. m_isNew is what lets saveToFiles pick the entry up.
    entry->m_date = date;
    entry->m_needsUpdate = 0;
    entry->m_isNew = 1;
    Material* material = entry->getMaterial();
    Shader* shader = material != nullptr ? material->getShader() : nullptr;
    const DBNode* sources = entry->m_definition.searchNode(HashKey("sources"));
    if (shader == nullptr || sources == nullptr)
        return false;

    const int32_t noSize[3] = {0, 0, 0};
    MaterialInputBuilder builder(noSize, kMaterialInputsGranularity);
    const HashKey sourceKey("source"), dataKey("data");
    for (const DBNode* child = sources->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
        if (child->getKey() != sourceKey && child->getKey() != dataKey)
            continue;
        const String name = materialInputsValueText(*child, "name");
        // The colour correction is a volume table whatever its type says.
        const String type = name == "colorcorrection" ? String("volume_lut") : materialInputsValueText(*child, "type");
        if (child->getValue(HashKey("filename")) != nullptr && child->getValue(HashKey("name")) != nullptr)
            builder.addSource(name, materialInputsValueText(*child, "filename"), type == "volume_lut");
    }
    const std::vector<TextureInput>& inputs = shader->getTextureInputs();
    for (const TextureInput& input : inputs) {
        // The channels go in by position before the definition of their input: three channels give
        // setChannel 0, 1 and 2, then one addDefinition.
        for (size_t j = 0; j < input.m_channels.size(); ++j) {
            const TextureInputChannel& channel = input.m_channels[j];
            builder.setChannel(int32_t(j), channel.m_source, parseInt(channel.m_channel.getData()));
        }
        const int32_t type = input.m_type == kMaterialInputsVolumeType ? 3 : 2;
        builder.addDefinition(input.m_name, uint32_t(input.m_pixelFormat), type, input.m_borderWrap ? 1 : 0);
    }
    const String entryName = entry->m_name.hasName() ? entry->m_name.getName() : String();
    KZ_LOG_INFO("Updating material %s\r\n", entryName.getData());
    List<Texture*> textures;
    builder.compose(textures);

    bool result = true;
    for (const TextureInput& input : inputs) {
        // Inputs and textures pair up by order, one texture taken per input. A missing or null
        // texture makes the result false, but the remaining inputs are still handled. The adopted
        // reference is dropped at the end of each turn, after the file is written.
        const auto texture = Ref<Texture>::adopt(textures.isEmpty() ? nullptr : textures.popFront());
        if (!texture) {
            result = false;
            continue;
        }
        materialInputsWriteTexture(*texture, makeTextureFileName(*entry, input));
    }
    // The textures no input asked for.
    while (!textures.isEmpty())
        Ref<Texture>::adopt(textures.popFront()).reset();
    KZ_LOG_INFO("Updated %i ms\r\n", static_cast<int>(time::getMilliseconds() - start));
    return result;
}

} // namespace kz::graphics::engine
