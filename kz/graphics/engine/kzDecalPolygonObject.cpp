#include "kz/graphics/engine/kzDecalPolygonObject.h"

#include <memory>

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzStream.h"
#include "kz/graphics/engine/kzDecalPolygonData.h"

namespace kz::graphics::engine {

namespace {

constexpr float kRecordRadius = 0.25f;

// Bytes after a record up to and including its end byte 0; false when the stream ends first.
bool skipToEnd(InputStream& stream)
{
    ByteReader in(stream);
    while (in.u8() != 0) {
        if (!in.ok())
            return false;
    }
    return in.ok();
}

} // namespace

DecalPolygonObject::DecalPolygonObject() : GraphicsObject(OBJECT_TYPE_DECAL_POLYGON)
{
    captureReference();
}

DecalPolygonObject::DecalPolygonObject(DecalPolygonData* decal) : GraphicsObject(OBJECT_TYPE_DECAL_POLYGON)
{
    takeDecal(decal);
    setRadius(kRecordRadius);
    addFlag(OBJECT_FLAG_NOT_SERIALIZED);
    captureReference();
}

DecalPolygonObject::~DecalPolygonObject()
{
    if (m_decal != nullptr) {
        m_decal->setOwner(nullptr);
        delete m_decal;
    }
}

void DecalPolygonObject::takeDecal(DecalPolygonData* decal)
{
    if (m_decal != nullptr && m_decal != decal) {
        m_decal->setOwner(nullptr);
        delete m_decal;
    }
    m_decal = decal;
    if (decal == nullptr)
        return;
    decal->setOwner(this);
    setName(HashKey(static_cast<uint32_t>(decal->getId())));
}

int32_t DecalPolygonObject::drawOrder() const
{
    return m_decal != nullptr ? m_decal->getDrawOrder() : 0;
}

void DecalPolygonObject::captureReference()
{
    GraphicsObject::updateTransformMatrix();
    m_referenceMatrix = getTransformMatrix();
    const float(&axis)[4] = m_referenceMatrix.m[0];
    m_referenceScale = Vector3<float>(axis[0], axis[1], axis[2]).getLength();
    m_capturedMatrices.clear();
    m_appliedMove.setIdentity();
}

BaseObject* DecalPolygonObject::clone(bool, uint32_t variationMask)
{
    DecalPolygonData* decal = nullptr;
    if (m_decal != nullptr) {
        decal = m_decal->clone();
        decal->setId(0);
    }
    auto* copy = new DecalPolygonObject(decal);
    copy->copyFrom(*this);
    copy->removeFlag(OBJECT_FLAG_TERRAIN_DECAL);
    copy->copyChildren(*this, variationMask);
    if (decal != nullptr) {
        const float(&centre)[2] = decal->getCentre();
        copy->setPosition(Vector3<float>(centre[0], 0.0f, centre[1]));
    }
    copy->captureReference();
    copy->updateTransformMatrix();
    return copy;
}

void DecalPolygonObject::updateTransformMatrix()
{
    GraphicsObject::updateTransformMatrix();
    const Matrix<float>& world = getTransformMatrix();
    if (world == m_referenceMatrix || (getFlags() & OBJECT_FLAG_TERRAIN_DECAL) == 0 || m_decal == nullptr)
        return;
    const Matrix<float> delta = m_referenceMatrix.getInverseAffine() * world;
    auto& polygons = m_decal->polygons();
    // A polygon added since the last move was placed where the object is now: its captured
    // placement is where it sits with that move undone.
    const bool firstMove = m_capturedMatrices.empty();
    const Matrix<float> undo = m_appliedMove.getInverseAffine();
    for (size_t i = m_capturedMatrices.size(); i < polygons.size(); ++i)
        m_capturedMatrices.push_back(firstMove ? polygons[i]->m_placement : polygons[i]->m_placement * undo);
    for (size_t i = 0; i < polygons.size(); ++i)
        polygons[i]->m_placement = m_capturedMatrices[i] * delta;
    m_appliedMove = delta;
    m_decal->setDirty(true);
    m_decal->rebuild();
}

bool DecalPolygonObject::write(OutputStream& stream)
{
    if (!GraphicsObject::write(stream))
        return false;
    ByteWriter out(stream);
    out.u8(0);
    return out.ok();
}

bool DecalPolygonObject::read(InputStream& stream)
{
    if (!GraphicsObject::read(stream))
        return false;
    // The record read after the tree has id 0, which becomes the name; an object whose after part
    // never arrives gets the same name, so that what it writes reads back the same.
    setName(HashKey(0u));
    removeFlag(OBJECT_FLAG_TERRAIN_DECAL);
    captureReference();
    ByteReader in(stream);
    return in.skip(1);
}

bool DecalPolygonObject::writeAfter(OutputStream& stream)
{
    // An object that never received a record stores an empty one, so that its stream reads back.
    const DecalPolygonData empty;
    const DecalPolygonData& decal = m_decal != nullptr ? *m_decal : empty;
    ByteWriter out(stream);
    if (!decal.write(out))
        return false;
    out.u8(0);
    return out.ok();
}

bool DecalPolygonObject::readAfter(InputStream& stream)
{
    auto decal = std::make_unique<DecalPolygonData>();
    if (!decal->read(stream))
        return false;
    decal->setId(0);
    decal->setDirty(true);
    takeDecal(decal.release());
    return skipToEnd(stream);
}

} // namespace kz::graphics::engine
