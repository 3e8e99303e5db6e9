#pragma once

// Checks shared by the DB loader's fuzz targets.

#include "kz/base/kzDBLoader.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzMemoryStream.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace dbfuzz {

struct Saved {
    std::unique_ptr<kz::MemoryStream> m_bytes;
    std::unique_ptr<kz::DBNode> m_reloaded;
};

[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "DB fuzz check failed: %s\n", what);
    std::abort();
}

// Saves the tree in the binary form with names and loads the result again.
inline Saved saveAndReload(kz::DBLoader& loader, const kz::DBNode& node)
{
    Saved saved;
    saved.m_bytes = std::make_unique<kz::MemoryStream>();
    if (!kz::DBLoader::saveBinary(&node, saved.m_bytes.get(), true))
        fail("saveBinary reported a short write to memory");
    kz::MemoryStream in(saved.m_bytes->getData(), saved.m_bytes->getSize(),
                        kz::BaseStream::FLAG_NOT_OWNER);
    saved.m_reloaded.reset(loader.load(&in));
    if (saved.m_reloaded == nullptr)
        fail("the loader refused its own binary output");
    if (in.getRemaining() != 0)
        fail("the loader did not read its own binary output to the end");
    return saved;
}

// Whatever loaded must write out in both forms, and its binary form must reach a fixed point: the
// first reload may still turn numeric texts into integers, after that nothing changes.
inline void checkLoadedTree(kz::DBLoader& loader, const kz::DBNode& root)
{
    kz::MemoryStream text;
    if (!kz::DBLoader::writeXML(&root, &text, 0))
        fail("writeXML reported a short write to memory");

    const Saved first = saveAndReload(loader, root);
    const Saved second = saveAndReload(loader, *first.m_reloaded);
    const Saved third = saveAndReload(loader, *second.m_reloaded);
    const int size = second.m_bytes->getSize();
    if (third.m_bytes->getSize() != size ||
        std::memcmp(second.m_bytes->getData(), third.m_bytes->getData(),
                    static_cast<size_t>(size)) != 0)
        fail("binary output changes from one round trip to the next");
}

} // namespace dbfuzz
