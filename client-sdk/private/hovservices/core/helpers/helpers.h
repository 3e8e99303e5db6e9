#pragma once

namespace hs {

class AsyncCallPool;
class AsyncResultBase;
class JobSequenceBase;

// Reserves a slot of the pool for the result and starts the job on it; when the pool is full the
// job is dropped unrun and the result fails with the pool's code.
void startJob(AsyncCallPool& pool, AsyncResultBase& result, JobSequenceBase* pJob);

} // namespace hs
