#pragma once

#include <cstdint>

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

// Reads one physics, shape or constraint record from a stream that may come from a shared file.
// Every read is bounded by what remains: a reader asks need(n) before each fixed-width group and
// stops when it fails (the failure is logged once, naming the record). Floats that arrive
// non-finite are replaced by the value the field held before the read (its default, since records
// are read into freshly defaulted fields) and the read goes on in step; finish() logs one warning
// for the whole record when that happened.
class RecordReader {
public:
    // function names the record's reader in the log lines.
    RecordReader(InputStream& in, const char* function);

    // True when at least `bytes` remain; otherwise logs "cut short" (once) and returns false.
    bool need(int bytes);
    // Whether every need() so far was met.
    bool ok() const { return m_ok; }

    // Each keeps the field's current value when the stored value is not finite. A vector or a
    // quaternion with any non-finite component keeps all of its components.
    void readFloat(float& field);
    void readVector(Vector3<float>& field);
    void readQuaternion(Quaternion<float>& field);
    void readUInt8(uint8_t& value);
    void readBool(bool& value);
    void readUInt32(uint32_t& value);
    void readInt32(int32_t& value);
    // A hash key record (hash, 16-bit length, text); false when it is cut short.
    bool readKey(HashKey& key);
    // The next tag of a tagged section: false at the end tag or when the record is cut short
    // (ok() tells which).
    bool nextTag(uint8_t& tag);

    int replacedCount() const { return m_replaced; }
    // Logs the single warning about replaced values; returns ok().
    bool finish();

    InputStream& stream() { return m_in; }

private:
    InputStream& m_in;
    const char* m_function;
    int m_replaced = 0;
    bool m_ok = true;
};

} // namespace physics
} // namespace kz
