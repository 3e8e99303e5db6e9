#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

namespace Vexmar {

// The transport's process-wide settings, made by the SDK's start-up and read where they are used:
// "KeepFillingSlidingWindow" (1), "IsKeepAliveInfinite" (0), the compression a new Network gives
// the back-end stream types, "NetworkCompressionAlgorithm" (1, zlib), whether it gives them RC4,
// "NetworkEncryption" (1), and how far ahead of the next expected id a receive queue takes
// packets, "DispatchQueueBound" (1024).
class TransportSettings {
public:
    static void StaticInitialize();
    static void StaticTeardown();

    static qUnsignedInt32 KeepFillingSlidingWindow();
    static bool IsKeepAliveInfinite();
    static qUnsignedInt32 CompressionAlgorithm();
    static bool IsEncryptionEnabled();
    static qUnsignedInt32 DispatchQueueBound();
};

} // namespace Vexmar
