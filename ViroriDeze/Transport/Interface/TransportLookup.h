#pragma once

namespace Vexmar {

class CriticalSection;
class NATTraversalEngine;
class Router;

// The current Network's NAT traversal engine and its transport's router; none without a Network.
NATTraversalEngine* CurrentNATTraversalEngine();
Router* CurrentRouter();
// The current scheduler's system lock; none before the scheduler exists.
CriticalSection* CurrentSystemLock();

} // namespace Vexmar
