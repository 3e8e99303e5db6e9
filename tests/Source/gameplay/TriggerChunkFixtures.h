/*
 * Supplies record bytes and object references to tests that save and load trigger-system records.
 * One helper runs a Python script and serves its named byte records, another collects what a
 * callback writes through a little-endian writer, and a reference table turns objects into 16-bit
 * indices and back. The test fills the public table and saved set itself: writing a reference
 * consults both, reading one consults the table alone.
 */
#pragma once

// What the trigger-system record tests share: the record bodies chunk_fixtures.py writes from
// the format's tables, a plain object table for the references, and bytes written by a callback.

#include "Source/gameplay/logic/tChunkReferences.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMemoryStream.h"
#include "tests/support/PythonOracle.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace triggertest {

using Bytes = std::vector<uint8_t>;

// The script runs once per process, on the first call, because the parsed map is a function-local
// static. An unknown name fails the test and yields a shared empty record, so the returned
// reference stays valid either way.
inline const Bytes& fixture(const std::string& name)
{
    static const std::map<std::string, Bytes> records = zvtest::namedHexRecords(
        zvtest::runPython("import runpy\nrunpy.run_path('" ZV_SOURCE_DIR
                          "/tests/Source/gameplay/Editor/chunk_fixtures.py', run_name='__main__')\n"));
    const auto found = records.find(name);
    EXPECT_NE(found, records.end()) << name;
    static const Bytes none;
    return found != records.end() ? found->second : none;
}

// The plain reference form: an i16 index into the table, -1 for no object.
class TableReferences : public TriggerSystem::ChunkReferences {
public:
    std::vector<kz::BaseObject*> table;
    std::set<kz::BaseObject*> saved;

    bool isSaved(kz::BaseObject* object) const override { return saved.count(object) != 0; }
    int32_t getSavedCount() const override { return static_cast<int32_t>(savedInOrder().size()); }
    kz::BaseObject* getSavedObject(int32_t index) const override { return savedInOrder()[static_cast<size_t>(index)]; }
    // Counts only saved entries, in table order, so a saved index can differ from the written one:
    // with table {a, b, c} and b unsaved, c has saved index 1 but is written as 2.
    std::vector<kz::BaseObject*> savedInOrder() const
    {
        std::vector<kz::BaseObject*> out;
        for (kz::BaseObject* entry : table)
            if (isSaved(entry))
                out.push_back(entry);
        return out;
    }
    bool canWriteReference(kz::BaseObject* object) const override { return isSaved(object); }
    void writeReference(kz::ByteWriter& out, kz::BaseObject* object) const override
    {
        int16_t index = -1;
        for (size_t i = 0; i < table.size(); ++i)
            if (table[i] == object && isSaved(object))
                index = static_cast<int16_t>(i);
        out.i16(index);
    }
    bool isLoaded(kz::BaseObject* object) const override
    {
        for (kz::BaseObject* entry : table)
            if (entry == object)
                return true;
        return false;
    }
    kz::BaseObject* readReference(kz::ByteReader& in) const override { return tableObject(in.i16()); }
    kz::BaseObject* tableObject(int32_t index) const override
    {
        return index >= 0 && index < static_cast<int32_t>(table.size()) ? table[static_cast<size_t>(index)] : nullptr;
    }
};

inline Bytes written(const std::function<void(kz::ByteWriter&)>& write)
{
    kz::MemoryStream stream(kz::BaseStream::FLAG_BINARY);
    {
        kz::ByteWriter out(stream, kz::ByteOrder::Little);
        write(out);
        // Sync and destroy the writer before the stream's bytes are copied out below.
        out.sync();
    }
    return Bytes(stream.getData(), stream.getData() + stream.getSize());
}

} // namespace triggertest
