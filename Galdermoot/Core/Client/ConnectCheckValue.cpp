#include "Galdermoot/Core/Client/ConnectCheckValue.h"

#include "platform/os/osRandom.h"

#include <atomic>
#include <random>

namespace Vexmar {

namespace {

// The value a test set for the next draw, or none.
constexpr std::uint64_t kConnectCheckNoneSet = std::uint64_t(1) << 32;
std::atomic<std::uint64_t> s_uiConnectCheckNext{kConnectCheckNoneSet};

qUnsignedInt32 ConnectCheckRandomWord()
{
    qUnsignedInt32 uiWord = 0;
    if (platform::os::fillRandom(&uiWord, sizeof(uiWord)))
        return uiWord;
    // The kernel's source is the first choice; the library's device draws from the system too.
    static std::random_device s_device;
    return static_cast<qUnsignedInt32>(s_device());
}

} // namespace

qUnsignedInt32 ConnectCheckValue::Draw()
{
    const std::uint64_t uiSet = s_uiConnectCheckNext.exchange(kConnectCheckNoneSet);
    if (uiSet != kConnectCheckNoneSet)
        return static_cast<qUnsignedInt32>(uiSet);
    // One value in 2^32 is drawn again: the bound keeps the rest uniform.
    qUnsignedInt32 uiValue = ConnectCheckRandomWord();
    while (uiValue > kMaximum)
        uiValue = ConnectCheckRandomWord();
    return uiValue;
}

void ConnectCheckValue::SetNextForTest(qUnsignedInt32 uiValue)
{
    s_uiConnectCheckNext.store(uiValue > kMaximum ? kMaximum : uiValue);
}

} // namespace Vexmar
