#include "kz/physics/kzPhysicsRead.h"

#include <cmath>

#include "kz/base/kzHashKey.h"
#include "kz/base/kzStream.h"
#include "kz/debug/kzLogger.h"

namespace kz::physics {

void writeVector(OutputStream& out, const Vector3<float>& v)
{
    out.writeFloat(v.x).writeFloat(v.y).writeFloat(v.z);
}

void writeQuaternion(OutputStream& out, const Quaternion<float>& q)
{
    out.writeFloat(q.x).writeFloat(q.y).writeFloat(q.z).writeFloat(q.w);
}

RecordReader::RecordReader(InputStream& in, const char* function) : m_in(in), m_function(function) {}

bool RecordReader::nextTag(uint8_t& tag)
{
    if (!need(1))
        return false;
    readUInt8(tag);
    return tag != kTagEnd;
}

bool RecordReader::need(int bytes)
{
    if (!m_ok) {
        return false;
    }
    if (m_in.getRemaining() < bytes) {
        m_ok = false;
        Logger::log(1, 1, 3, __FILE__, m_function, __LINE__, "record cut short: %d bytes needed, %d left\n", bytes,
                    m_in.getRemaining());
        return false;
    }
    return true;
}

void RecordReader::readFloat(float& field)
{
    float value = 0.0f;
    m_in.readFloat(value);
    if (std::isfinite(value)) {
        field = value;
    } else {
        ++m_replaced;
    }
}

void RecordReader::readVector(Vector3<float>& field)
{
    Vector3<float> v;
    m_in.readFloat(v.x).readFloat(v.y).readFloat(v.z);
    if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) {
        field = v;
    } else {
        ++m_replaced;
    }
}

void RecordReader::readQuaternion(Quaternion<float>& field)
{
    Quaternion<float> q;
    m_in.readFloat(q.x).readFloat(q.y).readFloat(q.z).readFloat(q.w);
    if (std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w)) {
        field = q;
    } else {
        ++m_replaced;
    }
}

void RecordReader::readUInt8(uint8_t& value)
{
    unsigned char byte = 0;
    m_in.readUInt8(byte);
    value = byte;
}

void RecordReader::readBool(bool& value)
{
    m_in.readBool(value);
}

void RecordReader::readUInt32(uint32_t& value)
{
    unsigned v = 0;
    m_in.readUInt32(v);
    value = v;
}

void RecordReader::readInt32(int32_t& value)
{
    int v = 0;
    m_in.readInt32(v);
    value = v;
}

bool RecordReader::readKey(HashKey& key)
{
    // The text length is checked by the key's own reader against what arrives.
    if (!need(6)) {
        return false;
    }
    if (!key.load(m_in)) {
        m_ok = false;
        Logger::log(1, 1, 3, __FILE__, m_function, __LINE__, "record cut short inside a name\n");
        return false;
    }
    return true;
}

bool RecordReader::finish()
{
    if (m_replaced > 0) {
        Logger::log(1, 1, 3, __FILE__, m_function, __LINE__,
                    "%d non-finite value(s) in the record replaced by their defaults\n", m_replaced);
        m_replaced = 0;
    }
    return m_ok;
}

} // namespace kz::physics
