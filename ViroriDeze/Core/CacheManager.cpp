/*
 * Creates, hands out and destroys one process-wide map of reference-counted objects.
 */
#include "ViroriDeze/Core/CacheManager.h"

namespace Vexmar {

namespace {
CacheManager::CacheMap* s_pCacheMap = nullptr;
} // namespace

void CacheManager::StartUp()
{
    if (s_pCacheMap == nullptr)
        s_pCacheMap = new CacheManager::CacheMap();
}

void CacheManager::ShutDown()
{
    if (s_pCacheMap == nullptr)
        return;
    // The map holds plain pointers, so deleting it would not give its references back.
    for (const Entry& entry : *s_pCacheMap)
        entry.second->Release();
    delete s_pCacheMap;
    s_pCacheMap = nullptr;
}

CacheManager::CacheMap* CacheManager::GetMap() { return s_pCacheMap; }

} // namespace Vexmar
