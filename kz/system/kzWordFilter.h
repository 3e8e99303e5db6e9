#pragma once

#include "kz/base/kzArray.h"
#include "kz/base/kzString.h"
#include "kz/system/kzSoftwareTimer.h"

#include <cstdint>

namespace kz::system {

// Vets player-entered texts. Results come back later, through the listener, on the thread that
// polls the filter's timer.
class WordFilter : public SoftwareTimer {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // One byte per submitted text, in submission order: non-zero when the text is acceptable.
        virtual void stringVerifyResults(const Array<uint8_t>& results, int32_t requestId) = 0;
    };

    WordFilter() : SoftwareTimer(TypeInactive, 0) {}
    virtual ~WordFilter() = default;

    WordFilter(const WordFilter&) = delete;
    WordFilter& operator=(const WordFilter&) = delete;

    void onTimeout(uint32_t) override { update(); }
    virtual void init() {}
    virtual void uninit() {}
    virtual void update() = 0;

    // Queues the texts (the caller keeps them alive until the results arrive); the request's id,
    // or -1 when the request is refused.
    virtual int32_t verifyStrings(Listener* listener, const String* texts, int32_t count) = 0;
    // The listener's pending requests are answered to nobody: it is going.
    virtual void forgetListener(Listener* listener) { (void)listener; }
};

// Lets every text pass, answering one request per tick in submission order.
class StubWordFilter : public WordFilter {
public:
    static constexpr int32_t kRingSize = 10;

    void update() override;
    // Refused (-1, with a warning) while kRingSize requests are pending.
    int32_t verifyStrings(Listener* listener, const String* texts, int32_t count) override;
    void forgetListener(Listener* listener) override;

    int32_t getPendingCount() const { return m_pending; }

private:
    struct Request {
        Listener* m_listener = nullptr;
        const String* m_texts = nullptr;
        int32_t m_count = 0;
        int32_t m_id = 0;
    };

    Request m_requests[kRingSize];
    int32_t m_read = 0;
    int32_t m_write = 0;
    int32_t m_pending = 0;
    int32_t m_nextId = 0;
};

} // namespace kz::system
