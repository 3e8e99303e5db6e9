#pragma once

#include "kz/base/kzSingleton.h"
#include "kz/online/kzOnlineClient.h"

#include <cstdint>

namespace kz::online {

// Stands for the NAT-type discovery: running it only marks it done, and the type stays 0
// (unknown), which the online subsystem reports and puts into each user's settings.
class NATResolver : public OnlineClient, public Singleton<NATResolver> {
public:
    static constexpr uint32_t kFlagDone = 0x1;

    NATResolver();
    ~NATResolver() override;

    // The component's creator: the one resolver, made on the first call.
    static OnlineClient* getOrCreate();

    // Marks the resolver done; 1.
    int32_t run() override;

    uint32_t getFlags() const { return m_flags; }
    uint32_t getNATType() const { return m_natType; }

private:
    uint32_t m_flags = 0;
    uint32_t m_natType = 0;
};

} // namespace kz::online
