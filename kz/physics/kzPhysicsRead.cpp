/*
 * Writes vectors and quaternions as plain floats and reads records back with length checks and
 * replacement of non-finite floats. Reading starts with need() or nextTag(), goes on field by
 * field and ends with finish(). A failure sticks, so once one check fails the later ones fail too.
 */
#include "kz/physics/kzPhysicsRead.h"

#include "kz/base/kzHashKey.h"
#include "kz/base/kzStream.h"
#include "kz/base/kzLogSink.h"

namespace kz::physics {

void writeVector(OutputStream& out, const Vector3<float>& v)
{
    out.writeFloat(v.x).writeFloat(v.y).writeFloat(v.z);
}

void writeQuaternion(OutputStream& out, const Quaternion<float>& q)
{
    out.writeFloat(q.x).writeFloat(q.y).writeFloat(q.z).writeFloat(q.w);
}

RecordReader::RecordReader(InputStream& in, const char* function)
    : m_own(in), m_reader(m_own), m_function(function)
{
    m_reader.setNonFinite(NonFinite::Replace);
}

// Shares the outer record's reader, so both advance together; m_own stays empty. Starting from the
// present count leaves out values replaced before this record began.
RecordReader::RecordReader(ByteReader& in, const char* function)
    : m_own(nullptr, 0), m_reader(in), m_function(function), m_replacedBefore(in.replacedCount())
{
    m_reader.setNonFinite(NonFinite::Replace);
}

bool RecordReader::nextTag(uint8_t& tag)
{
    if (!need(1))
        return false;
    readUInt8(tag);
    return tag != kTagEnd;
}

bool RecordReader::need(int bytes)
{
    if (!ok()) {
        return false;
    }
    const int left = m_reader.remaining();
    if (left < bytes) {
        // With 4 bytes needed and 3 left, both flags fail: m_ok silences later need() calls, and
        // fail() lets an outer record sharing the reader see the failure.
        m_ok = false;
        m_reader.fail();
        ::kz::logMessage(1, 1, 3, __FILE__, m_function, __LINE__, "record cut short: %d bytes needed, %d left\n", bytes,
                    left);
        return false;
    }
    return true;
}

bool RecordReader::readKey(HashKey& key)
{
    // The text length is checked by the key's own reader against what arrives.
    if (!need(6)) {
        return false;
    }
    if (!key.load(m_reader)) {
        m_ok = false;
        ::kz::logMessage(1, 1, 3, __FILE__, m_function, __LINE__, "record cut short inside a name\n");
        return false;
    }
    return true;
}

bool RecordReader::finish()
{
    const int replaced = replacedCount();
    if (replaced > 0) {
        ::kz::logMessage(1, 1, 3, __FILE__, m_function, __LINE__,
                    "%d non-finite value(s) in the record replaced by their defaults\n", replaced);
        // Moves the base forward so a second finish() does not repeat the warning: base 2 and
        // count 5 report 3, then 0.
        m_replacedBefore += replaced;
    }
    return ok();
}

} // namespace kz::physics
