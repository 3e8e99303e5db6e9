#pragma once

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/Job.h"

namespace Vexmar {

class ByteArray;
class ChecksumAlgorithm;
class KeyCache;

// "DeriveKey": applies a checksum to a password the wanted number of times, across as many
// dispatches as its time limit asks, then gives the key to the call context that waits for it
// (and to the key cache, when there is one).
class IteratedChecksumJob : public Job {
public:
    // Takes over the algorithm; holds a reference to the result holder.
    IteratedChecksumJob(qInt32 iJobKind, qUnsignedInt32 uiCallId, ChecksumAlgorithm* pAlgorithm, const Buffer& oPassword,
                        qUnsignedInt32 uiIterations, ByteArray* pResult, KeyCache* pCache);
    ~IteratedChecksumJob() override;

    void Run() override;

    qUnsignedInt32 GetIterationsDone() const { return m_uiIterationsDone; }

private:
    void CompleteWith(const qByte* pKey, qUnsignedInt32 uiLength);

    qUnsignedInt32 m_uiCallId;
    ChecksumAlgorithm* m_pAlgorithm;
    Buffer m_oCurrentValue;
    Buffer m_oScratch;
    qUnsignedInt32 m_uiIterationsDone = 0;
    qUnsignedInt32 m_uiIterationsWanted;
    ByteArray* m_pResult;
    Buffer m_oPassword;
    KeyCache* m_pCache;
};

} // namespace Vexmar
