#pragma once

#include "ViroriDeze/Platform/Core/Log.h"

namespace Vexmar {

// Trace categories: the bit of each name's place in the list, bit 1 unnamed.
enum TraceCategory : qUnsignedInt32 {
    TRACE_NEVER = 0,
    TRACE_ALWAYS = 0x1,
    TRACE_INIT = 0x4,
    TRACE_UPDATE = 0x8,
    TRACE_OPERATION = 0x10,
    TRACE_FAULT = 0x20,
    TRACE_DUPSPACE = 0x40,
    TRACE_LOADBALANCING = 0x80,
    TRACE_PHBDR = 0x100,
    TRACE_DOPROTOCOL = 0x200,
    TRACE_SCHEDULER = 0x400,
    TRACE_USER = 0x800,
    TRACE_TEARDOWN = 0x1000,
    TRACE_SESSIONDISCOVERY = 0x2000,
    TRACE_CONNECTION = 0x4000,
    TRACE_SYNCSIM = 0x8000,
    TRACE_SERVICE_REQUESTS = 0x10000,
    TRACE_SYSTEM_STATE = 0x20000,
    TRACE_NAT = 0x40000,
    TRACE_CLUSTERING = 0x80000,
    TRACE_HTTP = 0x100000,
    TRACE_ALL = 0xFFFFFFFFu,

    // Debug categories, above bit 20. The masks SDK code tests come first: spin-test progress
    // (0x400000), fault detection (0x1000000), end-point events (0x2000000), packet traces
    // (0x4000000), routing (0x80000000); the test and migration categories are not used and
    // share a bit.
    D_TRACE_DEBUG = 0x200000,
    D_TRACE_WAIT = 0x400000,
    D_TRACE_TIME_SYNC = 0x800000,
    D_TRACE_TRANSPORT_CONNECT = 0x1000000,
    D_TRACE_TRANSPORT = 0x2000000,
    D_TRACE_TRANSPORT_PROTO = 0x4000000,
    D_TRACE_DOPROTOCOL_LVL_2 = 0x8000000,
    D_TRACE_MESSAGE_BUNDLING = 0x10000000,
    D_TRACE_PROFILING = 0x20000000,
    D_TRACE_TEST = 0x40000000,
    D_TRACE_MIGRATION = 0x40000000,
    D_TRACE_ROUTING = 0x80000000u,
    D_TRACE_ALL = 0xFFE00000u,
};

// The SDK's trace log: lines a caller has already filtered by a category mask (TRACE_ALWAYS at
// start). Callers test Admits before composing a line, then write it with Printf("%s", text).
class TraceLog : public Log {
public:
    // Counted: the first start creates the process-wide log, the last stop destroys it.
    static void StartUp();
    static void ShutDown();
    static TraceLog* GetInstance();
    // The log exists and its mask shares a bit with uiMask.
    static bool Admits(qUnsignedInt32 uiMask);

    TraceLog();

    qUnsignedInt32 GetMask() const { return GetThreshold(); }
    void SetMask(qUnsignedInt32 uiMask) { SetThreshold(uiMask); }

    // Around nested output: two more spaces, then two fewer (none once below 3).
    void BeginNested();
    void EndNested();
};

} // namespace Vexmar
