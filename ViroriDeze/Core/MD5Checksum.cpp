/*
 * Hashes the source's content bytes into a local array, then writes the result to the checksum
 * buffer, whose size must already be 16 on entry.
 */
#include "ViroriDeze/Core/MD5Checksum.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/MD5.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

namespace Vexmar {

void MD5Checksum::ComputeChecksum(const Buffer& oSource, Buffer& oChecksum)
{
    VX_SYSTEMCHECK_TEXT(oChecksum.GetSize() == 16, "pChecksum->GetSize()==16");
    qByte abyDigest[MD5::kDigestLength];
    MD5::Digest(oSource.GetData(), oSource.GetContentSize(), abyDigest);
    oChecksum.Write(abyDigest, MD5::kDigestLength);
}

} // namespace Vexmar
