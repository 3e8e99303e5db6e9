#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Transport/Interface/SendClock.h"

namespace Vexmar {

class CompressionAlgorithm;
class EncryptionAlgorithm;

// The settings of one stream type in one instance context, read by the packet writer and parser,
// the end points and the transport. Times are in milliseconds.
class StreamSettings {
public:
    // The record of the type for the calling context. A type above LastStreamType fails a check
    // and is logged; the slot of its low four bits is still answered.
    static StreamSettings& GetInstance(qUnsignedInt32 uiStreamType);

    // The key becomes the sum of the text's bytes modulo 256.
    void SetChecksumKey(const qChar* szText);
    qUnsignedInt32 GetChecksumKey() const { return m_uiChecksumKey; }
    qResult SetPingPeriod(qUnsignedInt32 uiPeriod);
    qResult SetKeepAliveTimeout(qUnsignedInt32 uiTimeout);

    // Not owned; none means the payload travels as it is.
    CompressionAlgorithm* m_pCompression = nullptr;
    EncryptionAlgorithm* m_pEncryption = nullptr;
    SendClock m_oSendClock;
    qUnsignedInt32 m_uiMaxRetransmissions = 20;
    qUnsignedInt32 m_uiPingPeriod = 1000;
    qUnsignedInt32 m_uiKeepAliveTimeout = 5000;
    qUnsignedInt32 m_uiWindowSize = 8;
    qReal m_fEarlyRetransmitFactor = 1.25f;
    qReal m_fLateRetransmitFactor = 1.0f;
    qUnsignedInt32 m_uiRetransmitFactorThreshold = 50;
    qUnsignedInt32 m_uiInitialRTT = 250;
    qUnsignedInt32 m_uiRTTSampleLimit = 50;
    bool m_bPingEnabled = true;
    // Packets of the type are traced when the trace mask holds any one of the packet-trace bits.
    bool m_bTracePackets = false;
    bool m_bScaleTimeoutByRetransmits = true;
    qUnsignedInt32 m_uiUnreliableDropMaxTrigger = 0;
    qUnsignedInt32 m_uiUnreliableDropMinTrigger = 0;

private:
    qUnsignedInt32 m_uiChecksumKey = 0;
};

} // namespace Vexmar
