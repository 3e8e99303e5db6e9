#pragma once

#include "kz/base/kzString.h"

#include <cstdint>

namespace kz {
class ByteReader;
class ByteWriter;
}

namespace kz::network {

// The local host: its number, name and two values that travel with its saved form.
class Host {
public:
    explicit Host(uint32_t id);
    virtual ~Host() = default;
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // The name becomes "127.0.0.1".
    virtual void init();
    virtual const String& getName() const { return m_name; }
    virtual bool isRemote() const { return false; }
    virtual bool isValid() const { return true; }
    virtual void setName(const char* name) { m_name = name; }
    virtual void update() {}
    // Reads the saved form; a record that is cut short or whose name is too long is reported
    // and leaves the host as it was. True when the host took the record.
    virtual bool load(ByteReader& in);
    // Writes the byte value, the flag, the name length (16 bits) and the name bytes.
    virtual bool save(ByteWriter& out) const;
    // The bytes save writes.
    virtual uint32_t getSavedSize() const;

    uint32_t getId() const { return m_id; }
    uint8_t getValue() const { return m_value; }
    void setValue(uint8_t value) { m_value = value; }
    bool getFlag() const { return m_flag; }
    void setFlag(bool flag) { m_flag = flag; }

private:
    uint32_t m_id;
    String m_name;
    uint8_t m_value = 0;
    bool m_flag = false;
};

} // namespace kz::network
