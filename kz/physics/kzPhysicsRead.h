#pragma once

#include <cstdint>

#include "kz/base/kzByteReader.h"
#include "kz/base/kzQuaternion.h"
#include "kz/base/kzVector3.h"

namespace kz {

class HashKey;
class InputStream;
class OutputStream;

namespace physics {

// The tag that ends the tagged part of every physics, shape and constraint record.
inline constexpr uint8_t kTagEnd = 0;

// The stored forms RecordReader::readVector and readQuaternion read back.
void writeVector(OutputStream& out, const Vector3<float>& v);
void writeQuaternion(OutputStream& out, const Quaternion<float>& q);

// Reads one physics, shape or constraint record from a stream that may come from a shared file,
// through the binary reader. A reader asks need(n) before each fixed-width group and stops when it
// fails (the failure is logged once, naming the record). Floats that arrive non-finite are
// replaced by the value the field held before the read (its default, since records are read into
// freshly defaulted fields) and the read goes on in step; finish() logs one warning for the whole
// record when that happened.
class RecordReader {
public:
    // function names the record's reader in the log lines.
    RecordReader(InputStream& in, const char* function);
    // A record nested in another one, read through the outer record's reader.
    RecordReader(ByteReader& in, const char* function);

    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    // True when at least `bytes` remain; otherwise logs "cut short" (once) and returns false.
    bool need(int bytes);
    // Whether every need() and every read so far was met.
    bool ok() const { return m_ok && m_reader.ok(); }

    // Each keeps the field's current value when the stored value is not finite. A vector or a
    // quaternion with any non-finite component keeps all of its components.
    void readFloat(float& field) { m_reader.readF32(field); }
    void readVector(Vector3<float>& field) { m_reader.readVector(field); }
    void readQuaternion(Quaternion<float>& field) { m_reader.readQuaternion(field); }
    void readUInt8(uint8_t& value) { value = m_reader.u8(); }
    void readBool(bool& value) { value = m_reader.boolean(); }
    void readUInt32(uint32_t& value) { value = m_reader.u32(); }
    void readInt32(int32_t& value) { value = m_reader.i32(); }
    // A hash key record (hash, 16-bit length, text); false when it is cut short.
    bool readKey(HashKey& key);
    // The next tag of a tagged section: false at the end tag or when the record is cut short
    // (ok() tells which).
    bool nextTag(uint8_t& tag);

    int replacedCount() const { return m_reader.replacedCount() - m_replacedBefore; }
    // Logs the single warning about replaced values; returns ok().
    bool finish();

    ByteReader& reader() { return m_reader; }
    // The stream, brought up to date, for a nested read that takes a stream.
    // Only for a reader made over a stream.
    InputStream& stream() { return *m_reader.stream(); }

private:
    ByteReader m_own;
    ByteReader& m_reader;
    const char* m_function;
    int m_replacedBefore = 0;
    bool m_ok = true;
};

} // namespace physics
} // namespace kz
