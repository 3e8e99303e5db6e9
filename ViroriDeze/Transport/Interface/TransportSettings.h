#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

namespace Vexmar {

// The transport's process-wide settings, made by the SDK's start-up and read where they are used:
// "KeepFillingSlidingWindow" (1), "IsKeepAliveInfinite" (0), the compression a new Network gives
// the back-end stream types, "NetworkCompressionAlgorithm" (1, zlib), whether it gives them RC4,
// "NetworkEncryption" (1), and how far ahead of the next expected id a receive queue takes
// packets, "DispatchQueueBound" (1024); whether a stream's connection signatures are keyed digests
// rather than the peer's address and port, "KeyedTransportSignatures" (1), and how many peers a
// stream remembers the connection time of, "ConnectionTimeMapLimit" (100000; the oldest go), and
// the largest message an end point reassembles, "MaxMessageSize" (4 MiB).
class TransportSettings {
public:
    static void StaticInitialize();
    static void StaticTeardown();

    static qUnsignedInt32 KeepFillingSlidingWindow();
    static bool IsKeepAliveInfinite();
    static qUnsignedInt32 CompressionAlgorithm();
    static bool IsEncryptionEnabled();
    static qUnsignedInt32 DispatchQueueBound();
    static bool AreSignaturesKeyed();
    static qUnsignedInt32 ConnectionTimeMapLimit();
    static qUnsignedInt32 MaxMessageSize();
};

} // namespace Vexmar
