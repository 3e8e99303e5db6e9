/*
 * Sets up the arbitration component and, on destruction, clears the singleton only if it still
 * points to this object.
 */
#include "kz/online/kzArbitrationClient.h"

namespace kz::online {

namespace {
constexpr int32_t kArbitrationStream = 7;
}

ArbitrationClient::ArbitrationClient() : OnlineClient(DescArbitration, kArbitrationStream) {}

ArbitrationClient::~ArbitrationClient()
{
    if (Singleton<ArbitrationClient>::getInstance() == this)
        Singleton<ArbitrationClient>::setInstance(nullptr);
}

} // namespace kz::online
