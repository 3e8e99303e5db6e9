/*
 * Fills a mesh object's container from a baked mesh file in place of the many source meshes it
 * stands for. loadMesh reads the bytes and hands them to loadMeshBytes, which collects the
 * sources' materials, parses the content, detaches the sources and then adds the meshes.
 * collectSourceMeshes decides throughout which objects count as sources, for loading, for
 * restoring and for passing on property values. The own parameter block is derived from the
 * shaders in the container, so it is rebuilt after the meshes change.
 */
#include "kz/graphics/engine/kzBakedMeshObject.h"

#include "kz/base/kzLogSink.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/kzBakedMeshFile.h"
#include "kz/graphics/engine/kzBakedMeshMaterials.h"
#include "kz/graphics/engine/kzMeshBaker.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/kzBudgetCache.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzPolygonMeshCached.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <memory>
#include <vector>

namespace kz::graphics::engine {

namespace {

// Whether a parent left without children goes with its last child: it only held it.
bool isBakeHolderKind(const BaseObject* object)
{
    return (object->getType() == OBJECT_TYPE_GRAPHICS && object->getSubTypeByte() == OBJECT_TYPE_SERIALIZED) ||
           (object->getType() == OBJECT_TYPE_PHYSICS && object->getSubTypeByte() == OBJECT_TYPE_BULLET);
}

// Takes the object out of its parent, and each parent that is left empty and only held it out of
// its own parent in turn.
void detachBakeSource(BaseObject* object)
{
    BaseObject* parent = object->getParent();
    // Take a mesh as the only child of a serialized holder under a plain group: the first pass
    // removes the mesh, the second removes the holder, and the loop ends at the group, even if
    // that is now empty.
    while (parent != nullptr) {
        parent->removeChild(object);
        if (parent->getChildrenCount() != 0 || !isBakeHolderKind(parent))
            return;
        object = parent;
        parent = object->getParent();
    }
}

bool readBakedFile(const String& path, std::vector<uint8_t>& bytes)
{
    file::File* opened =
        file::g_fileManager != nullptr ? file::g_fileManager->openFile(path, file::FILE_MODE_READ, false) : nullptr;
    if (opened == nullptr)
        return false;
    const std::unique_ptr<file::File> file(opened);
    bytes.resize(file->getSize());
    // An empty file counts as read and is left for the parser to judge; a short read counts as
    // failure, although bytes keeps its full size.
    return bytes.empty() || file->read(bytes.data(), static_cast<uint32_t>(bytes.size())) == bytes.size();
}

} // namespace

BakedMeshObject::BakedMeshObject() : MeshObject(OBJECT_TYPE_BAKED_MESH) {}

BakedMeshObject::~BakedMeshObject()
{
    releaseSourceObjects();
}

BaseObject* BakedMeshObject::clone(bool withChildren, uint32_t variationMask)
{
    auto* copy = new BakedMeshObject();
    copy->copyFrom(*this);
    shareMeshState(*copy);
    if (withChildren)
        copy->copyChildren(*this, variationMask);
    return copy;
}

bool BakedMeshObject::write(OutputStream& stream)
{
    return writeMeshRecord(stream, false, m_distanceLevels);
}

void BakedMeshObject::takeTaggedFloats(const float (&values)[4])
{
    setDistanceLevels(values);
}

void BakedMeshObject::setDistanceLevels(const float (&levels)[4])
{
    std::copy(std::begin(levels), std::end(levels), m_distanceLevels);
}

void BakedMeshObject::setBakeRow(int32_t row, bool on)
{
    // The conversion to unsigned and the modulo keep the shift within 0 to 31 for any row: row 33
    // addresses bit 1 and row -1 addresses bit 31.
    const uint32_t bit = 1u << (static_cast<uint32_t>(row) % 32u);
    m_rowMask = on ? (m_rowMask | bit) : (m_rowMask & ~bit);
}

// ---- Source objects ----

void BakedMeshObject::addSourceObject(GraphicsObject* object)
{
    if (object == nullptr)
        return;
    if (m_sources.capacity() == 0)
        m_sources.reserve(2);
    m_sources.emplace_back(object);
}

void BakedMeshObject::removeSourceObject(GraphicsObject* object)
{
    // Entries are compared by address and one match is erased, so an object that was added twice
    // is still a source after one removal.
    auto found = std::find_if(m_sources.begin(), m_sources.end(),
                              [object](const Ref<GraphicsObject>& source) { return source.get() == object; });
    if (found != m_sources.end())
        m_sources.erase(found);
}

void BakedMeshObject::releaseSourceObjects()
{
    m_sources.clear();
}

void BakedMeshObject::collectSourceMeshes(ObjectList& list)
{
    if (m_sources.empty()) {
        collectObjectsOfKind(list, OBJECT_TYPE_GRAPHICS, OBJECT_TYPE_MESH, false, OBJECT_VARIATION_ALL);
        return;
    }
    for (const Ref<GraphicsObject>& source : m_sources)
        source->collectObjectsOfKind(list, OBJECT_TYPE_GRAPHICS, OBJECT_TYPE_MESH, false, OBJECT_VARIATION_ALL);
}

void BakedMeshObject::restoreSources()
{
    // The baked meshes go before the sources are shown, so the same geometry does not stand in
    // both. Only the hide flag is undone here: a source that loadMeshBytes took out of the tree is
    // not put back.
    emptiedContainer();
    std::unique_ptr<ObjectList> sources(new ObjectList);
    collectSourceMeshes(*sources);
    for (int32_t i = 0; i < sources->getCount(); ++i)
        (*sources)[i]->removeFlag(OBJECT_FLAG_HIDE);
}

PolygonMeshContainer::VtRecord BakedMeshObject::vtRecordOf(const float (&transform)[4])
{
    // The bits are kept as they are, not converted to integers: 1.0f becomes 0x3F800000.
    return {std::bit_cast<uint32_t>(transform[0]), std::bit_cast<uint32_t>(transform[1]),
            std::bit_cast<uint32_t>(transform[2]), std::bit_cast<uint32_t>(transform[3])};
}

void BakedMeshObject::bake(bool writeFile, float distance)
{
    MeshBaker baker(*this);
    baker.run(writeFile, distance);
}

// ---- File ----

uint32_t BakedMeshObject::getBakedFileId() const
{
    // The id depends on both names, so renaming the object or its parent, or moving it under a
    // parent of another name, changes the path at which its file is looked for.
    uint32_t id = getName().getHash();
    if (m_parent != nullptr)
        id += m_parent->getName().getHash();
    return id;
}

String BakedMeshObject::getBakedFilePath() const
{
    // The longest path fits: 11 characters of folder name, 11 for the lowest set number, the
    // slash, 10 digits of id and 4 of extension make 37 and the terminator.
    char path[64];
    if (m_setNumber != 0)
        std::snprintf(path, sizeof path, "bakedmeshes%d/%u.raw", m_setNumber, getBakedFileId());
    else
        std::snprintf(path, sizeof path, "bakedmeshes/%u.raw", getBakedFileId());
    return String(path);
}

PolygonMeshContainer* BakedMeshObject::emptiedContainer()
{
    // An existing container is emptied in place rather than replaced, so whoever else refers to it
    // sees it emptied too.
    if (getMesh() != nullptr) {
        getMesh()->clear(false);
        getMesh()->buildDrawList();
        return getMesh();
    }
    auto container = makeRef<PolygonMeshContainer>();
    setMesh(container.get()); // the object's reference
    return container.get();
}

void BakedMeshObject::loadMesh()
{
    {
        // Without source meshes no file is read.
        std::unique_ptr<ObjectList> sources(new ObjectList);
        collectSourceMeshes(*sources);
        if (sources->getCount() == 0) {
            // The container is left as it is here. When an earlier load has already taken every
            // source out of the tree, a further call ends at this point and the loaded meshes
            // stay.
            rebuildOwnParameters();
            return;
        }
    }
    const String path = getBakedFilePath();
    std::vector<uint8_t> bytes;
    const bool opened = readBakedFile(path, bytes);
    // A file that could not be read is passed on as well, so that logging the failure and emptying
    // the container happen in one place.
    loadMeshBytes(bytes.data(), static_cast<int32_t>(bytes.size()), path, opened);
}

bool BakedMeshObject::loadMeshBytes(const uint8_t* data, int32_t size, const String& path, bool opened)
{
    std::unique_ptr<ObjectList> sources(new ObjectList);
    collectSourceMeshes(*sources);
    // Tested again because this method is public and can be called without going through loadMesh.
    if (sources->getCount() == 0) {
        rebuildOwnParameters();
        return false;
    }
    // This must be filled while the sources are still in reach, since they are detached before the
    // first fetch. Mask 1 reads row 0 alone, so a shader that the sources use only on other rows
    // finds no best material, and its baked meshes get the one named by the shader alone.
    BakedMeshMaterials best;
    best.addRows(*sources, 1u);

    // Nothing changes before the whole file has been read and checked.
    auto* materials = getService<MaterialManager>();
    BakedMeshFile content;
    String error;
    // The order of the tests matters: parse runs only with a material manager and bytes that were
    // read, so error stays empty in the other cases and the warning below is left out.
    if (materials == nullptr || !opened || !content.parse(data, size, error)) {
        KZ_LOG_INFO("Failed to read %s %s\r\n", getName().getName().getData(), path.getData());
        if (!error.isEmpty())
            KZ_LOG_WARNING("Baked mesh file %s: %s\n", path.getData(), error.getData());
        emptiedContainer();
        rebuildOwnParameters();
        return false;
    }

    PolygonMeshContainer* container = emptiedContainer();
    // Held while they leave the tree: a source may lie under another that goes first.
    {
        // All references are taken before the first object is detached. They end with this block,
        // and a source that nothing else holds is destroyed then, so the list must not be used
        // further down.
        std::vector<Ref<BaseObject>> held;
        held.reserve(static_cast<size_t>(sources->getCount()));
        for (int32_t i = 0; i < sources->getCount(); ++i)
            held.emplace_back((*sources)[i]);
        for (int32_t i = 0; i < sources->getCount(); ++i)
            detachBakeSource((*sources)[i]);
    }
    container->setName(HashKey(path, true));

    const float(&transform)[4] = content.m_texCoords;
    const PolygonMeshContainer::VtRecord noRecord = {0, 0, 0, 0};
    // Rows are filled in ascending order because a duplicate takes its mesh from a lower row,
    // which has to be complete by then.
    for (int32_t row = 0; row < BakedMeshFile::kRowCount; ++row) {
        const PolygonMeshContainer::VtRecord record =
            row == PolygonMeshContainer::LayerVirtualTexture ? vtRecordOf(transform) : noRecord;
        for (const BakedMeshRecord& entry : content.m_rows[row]) {
            // adopt takes over the reference that getShader and fetch hand out instead of adding
            // another, so both are given back at the end of each record.
            const auto shader = Ref<Shader>::adopt(materials->getShader(entry.m_shaderName));
            const auto material =
                Ref<Material>::adopt(best.fetch(*materials, entry.m_shaderName, shader.get(), transform));
            if (entry.m_duplicate) {
                // The mesh of the earlier record is shared, so this record's material and shader
                // go in as overrides on the slot; set on the mesh, they would change the earlier
                // slot as well. m_index counts the meshes added, not the records: after records A,
                // B with an empty block, and C, the mesh of C has index 1.
                const int32_t slot = container->addMesh(row, container->getMesh(entry.m_row, entry.m_index), record,
                                                        entry.m_near, entry.m_far, false);
                container->setMaterialOverride(row, slot, material.get(), false);
                container->setShaderOverride(row, slot, shader.get(), false);
            } else {
                const auto mesh = makeRef<PolygonMeshCached>(materials);
                mesh->setAtlasRect(transform[0], transform[1], transform[2], transform[3]);
                // The mesh is given the path and the block ranges, not the bytes passed in, so
                // path must name the very file those bytes came from.
                mesh->setPath(path);
                mesh->setCompressed(true);
                mesh->setVertexRange(entry.m_vertexOffset, entry.m_vertexSize);
                mesh->setIndexRange(entry.m_indexOffset, entry.m_indexSize);
                // A record with an empty block adds nothing, and its mesh is dropped at the end of
                // this pass.
                if (entry.addsMesh()) {
                    mesh->setMaterial(material.get());
                    container->addMesh(row, mesh.get(), record, entry.m_near, entry.m_far, false);
                    materials->getMeshCache()->registerObject(mesh.get());
                }
            }
        }
    }
    finishContainer(content.m_minimum, content.m_maximum);
    // This has to follow the loop above, as it looks at the shaders of the slots just filled.
    rebuildOwnParameters();
    return true;
}

void BakedMeshObject::finishContainer(const Vector3<float>& minimum, const Vector3<float>& maximum)
{
    PolygonMeshContainer* container = getMesh();
    container->setBounds(minimum, maximum);
    // Half the diagonal of the box: from (0, 0, 0) to (6, 8, 0) the length is 10 and the radius 5.
    setRadius((maximum - minimum).getLength() * 0.5f);
    container->setAtlasOrigin(0.0f, 0.0f);
    container->buildDrawList();
}

// ---- Own parameters and properties ----

void BakedMeshObject::rebuildOwnParameters()
{
    // The old block goes first, so the object has none at all when there is no container or no
    // shader in the masked rows.
    releaseOwnParameters();
    PolygonMeshContainer* container = getMesh();
    if (container == nullptr)
        return;
    Shader* widest = nullptr;
    for (int32_t row = 0; row < PolygonMeshContainer::kLayerCount; ++row) {
        if ((m_rowMask & (1u << row)) == 0)
            continue;
        for (int32_t slot = 0; slot < container->getSlotCount(row); ++slot) {
            Shader* shader = resolvedSlotShader(*container, row, slot);
            // Only a strictly larger value count takes over: of shaders with 12, 20 and 20 values,
            // met in that order, the second is kept.
            if (shader != nullptr && (widest == nullptr || shader->getParameterTemplate()->getValueCount() >
                                                               widest->getParameterTemplate()->getValueCount()))
                widest = shader;
        }
    }
    if (widest != nullptr)
        adoptOwnParameters(new ShaderData(widest->getParameterTemplate()));
}

bool BakedMeshObject::findProperty(uint32_t nameHash, AnimationValueLink& link, uint32_t)
{
    startBinding(link, nameHash);
    if (getOwnParameters() == nullptr)
        rebuildOwnParameters();
    ShaderData* block = getOwnParameters();
    const ShaderParameter* parameter = block != nullptr ? block->findParameter(nameHash) : nullptr;
    if (parameter == nullptr)
        return false;
    // The link is bound to data of the present block. rebuildOwnParameters replaces that block, so
    // a link has to be bound again after it.
    link.m_data = block->findParameterValue(nameHash);
    link.m_valueCount = std::max<int32_t>(parameter->m_count, 0);
    return true;
}

void BakedMeshObject::setPropertyData(AnimationValueLink& link, const void* source, int32_t byteCount)
{
    std::unique_ptr<ObjectList> sources(new ObjectList);
    collectSourceMeshes(*sources);
    for (int32_t i = 0; i < sources->getCount(); ++i) {
        BaseObject* mesh = (*sources)[i];
        // Each source needs a link of its own, because its value lies elsewhere; only the property
        // key is taken from the caller's link. Sources that do not know the key are skipped.
        AnimationValueLink own;
        own.prepare();
        if (mesh->findProperty(link.m_property, own, 0))
            mesh->setPropertyData(own, source, byteCount);
    }
    MeshObject::setPropertyData(link, source, byteCount);
}

void BakedMeshObject::listProperties(List<String>& list)
{
    // Unlike findProperty, this does not build a missing block: the list then stays as it was.
    const ShaderData* block = getOwnParameters();
    if (block == nullptr)
        return;
    char objectName[16];
    std::snprintf(objectName, sizeof objectName, "%u", getName().getHash());
    std::vector<uint32_t> listed;
    for (int32_t i = 0; i < block->getParameterCount(); ++i) {
        const ShaderParameter& parameter = block->getParameter(i);
        const uint32_t key = parameter.m_name.getHash();
        // Parameters that share a name hash are listed once, at the first of them. Each one listed
        // adds three strings, so two parameters lengthen the list by six.
        if (std::find(listed.begin(), listed.end(), key) != listed.end())
            continue;
        listed.push_back(key);
        list.pushBack(parameter.m_name.getName());
        list.pushBack(String("object"));
        list.pushBack(String(objectName));
    }
}

} // namespace kz::graphics::engine
