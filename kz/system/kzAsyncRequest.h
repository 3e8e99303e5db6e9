#pragma once

#include <cstdint>

namespace kz {

// The base of requests held by a request processor. The processor owns the flag bytes; the
// request only carries them.
class AsyncRequest {
public:
    static constexpr int kFlagByteCount = 3;
    // In the third flag byte: the request is synchronised.
    static constexpr uint8_t kFlagSynchronised = 4;

    AsyncRequest(uint8_t type, int32_t id);
    virtual ~AsyncRequest();

    uint8_t getType() const { return m_type; }
    int32_t getId() const { return m_id; }
    // index 0..2; out-of-range indexes read 0 and are not written.
    uint8_t getFlags(int index) const;
    void setFlags(int index, uint8_t flags);
    bool isSynchronised() const { return (m_flags[2] & kFlagSynchronised) != 0; }

private:
    uint8_t m_type;
    uint8_t m_flags[kFlagByteCount] = {0, 0, 0};
    int32_t m_id;
};

} // namespace kz
