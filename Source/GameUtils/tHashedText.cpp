/*
 * Feeds the key's bytes and length to lookup2 with the fixed seed.
 */
#include "Source/GameUtils/tHashedText.h"

#include "kz/base/kzHashLookup2.h"

uint32_t kz::HashMapKey<HashedText>::bits(const HashedText& key)
{
    return kz::hashLookup2(key.text.getData(), key.text.getLength(), HashedText::kHashSeed);
}
