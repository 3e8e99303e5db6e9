/*
 * Keeps the transport's process-wide numbers in one table that the getters read by index.
 * StaticInitialize makes a SystemSetting for each row from its name and default, and
 * StaticTeardown deletes them. Between the two a getter returns the setting's present value, and
 * outside them the row's default.
 */
#include "ViroriDeze/Transport/Interface/TransportSettings.h"

#include "ViroriDeze/Core/SystemSetting.h"

namespace Vexmar {

namespace {
struct Setting {
    const qChar* m_szName;
    qUnsignedInt32 m_uiDefault;
    SystemSetting* m_pSetting;
};
Setting s_aSettings[] = {
    {"KeepFillingSlidingWindow", 1, nullptr},
    {"IsKeepAliveInfinite", 0, nullptr},
    {"NetworkCompressionAlgorithm", 1, nullptr},
    {"NetworkEncryption", 1, nullptr},
    {"DispatchQueueBound", 1024, nullptr},
    {"KeyedTransportSignatures", 1, nullptr},
    {"ConnectionTimeMapLimit", 100000, nullptr},
    {"MaxMessageSize", 4u * 1024u * 1024u, nullptr},
};
// These enumerators index s_aSettings, so both lists must keep the same order: QueueBound is 4 and
// selects the fifth row, "DispatchQueueBound" with 1024.
enum Index { KeepFilling, KeepAliveInfinite, Compression, Encryption, QueueBound, KeyedSignatures, TimeMapLimit, MessageSizeLimit };

qUnsignedInt32 ValueOf(Index eIndex)
{
    const Setting& setting = s_aSettings[eIndex];
    return setting.m_pSetting != nullptr ? setting.m_pSetting->GetValue() : setting.m_uiDefault;
}
} // namespace

void TransportSettings::StaticInitialize()
{
    // The pointers are overwritten without a look at their old value, so a second run needs a
    // teardown before it.
    for (Setting& setting : s_aSettings)
        setting.m_pSetting = new SystemSetting(setting.m_szName, setting.m_uiDefault);
}

void TransportSettings::StaticTeardown()
{
    for (Setting& setting : s_aSettings) {
        delete setting.m_pSetting;
        // Clearing the pointer sends later reads back to the default instead of to a deleted
        // setting.
        setting.m_pSetting = nullptr;
    }
}

qUnsignedInt32 TransportSettings::KeepFillingSlidingWindow() { return ValueOf(KeepFilling); }
// Just the value 1 turns this on, so 2 counts as off, whereas the encryption and signature
// switches accept any value but 0.
bool TransportSettings::IsKeepAliveInfinite() { return ValueOf(KeepAliveInfinite) == 1; }
qUnsignedInt32 TransportSettings::CompressionAlgorithm() { return ValueOf(Compression); }
bool TransportSettings::IsEncryptionEnabled() { return ValueOf(Encryption) != 0; }
qUnsignedInt32 TransportSettings::DispatchQueueBound() { return ValueOf(QueueBound); }
bool TransportSettings::AreSignaturesKeyed() { return ValueOf(KeyedSignatures) != 0; }
qUnsignedInt32 TransportSettings::ConnectionTimeMapLimit() { return ValueOf(TimeMapLimit); }
qUnsignedInt32 TransportSettings::MaxMessageSize() { return ValueOf(MessageSizeLimit); }

} // namespace Vexmar
