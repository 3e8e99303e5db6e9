/*
 * Copies each chunk into a temporary buffer to add the NUL that the stream's text operator needs,
 * since the received bytes are given by length only. Write answers true for each chunk, so it does
 * not abort a transfer.
 */
#include "ViroriDeze/HTTP/HTTPStringWriter.h"

#include "ViroriDeze/Bridge/ealmem.h"

#include <cstring>

namespace Vexmar {

bool HTTPStringWriter::Write(const void* pData, qUnsignedInt32 uiLength)
{
    auto* szChunk = static_cast<qChar*>(EalMemAlloc(std::size_t(uiLength) + 1, 4, 0, kSdkModuleTag, EAL_MEM_ALLOC_PLAIN,
                                                    "qAllocFree", __FILE__, __LINE__));
    if (uiLength != 0)
        std::memcpy(szChunk, pData, uiLength);
    szChunk[uiLength] = '\0';
    m_stream << szChunk;
    EalMemFree(szChunk, EAL_MEM_FREE_PLAIN);
    return true;
}

} // namespace Vexmar
