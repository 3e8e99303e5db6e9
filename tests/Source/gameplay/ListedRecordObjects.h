#pragma once

#include "Source/gameplay/camera/tCameraRecordObjects.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMemoryStream.h"

#include <cstdint>
#include <vector>

namespace zvtest {

// The object table of a file as a list: the listed objects are the ones saved and loaded, and
// references are indices into the list (-1 for none).
class ListedRecordObjects : public CameraRecordObjects {
public:
    void writeReference(kz::ByteWriter& out, kz::BaseObject* object) const override
    {
        for (size_t i = 0; i < objects.size(); ++i) {
            if (objects[i] == object) {
                out.i16(static_cast<int16_t>(i));
                return;
            }
        }
        out.i16(-1);
    }
    kz::BaseObject* readReference(kz::ByteReader& in, bool skip) const override
    {
        const int16_t code = in.i16();
        return skip ? nullptr : loadedObject(code);
    }
    bool isSaved(kz::BaseObject* object) const override { return contains(object); }
    bool isLoaded(kz::BaseObject* object) const override { return contains(object); }
    kz::BaseObject* loadedObject(int32_t index) const override
    {
        return index >= 0 && index < static_cast<int32_t>(objects.size()) ? objects[static_cast<size_t>(index)]
                                                                          : nullptr;
    }
    kz::BaseObject* playerBikePart(uint32_t) const override { return nullptr; }

    bool contains(kz::BaseObject* object) const
    {
        for (kz::BaseObject* listed : objects)
            if (listed == object)
                return true;
        return false;
    }

    std::vector<kz::BaseObject*> objects;
};

// A manager's chunk body read with the listed objects as the ones this load created; true when
// it read the body whole.
template <class Manager>
bool readListedRecords(Manager& manager, const std::vector<uint8_t>& bytes, const std::vector<kz::BaseObject*>& loaded,
                       int32_t version)
{
    ListedRecordObjects objects;
    objects.objects = loaded;
    kz::ByteReader in(bytes.data(), static_cast<int>(bytes.size()), kz::ByteOrder::Swapped);
    manager.readChunk(in, objects, version);
    return in.ok() && in.remaining() == 0;
}

// A manager's chunk body as a save of the listed objects writes it (track-file byte order).
template <class Manager>
std::vector<uint8_t> writeListedRecords(const Manager& manager, const std::vector<kz::BaseObject*>& saved)
{
    ListedRecordObjects objects;
    objects.objects = saved;
    kz::MemoryStream stream(kz::BaseStream::FLAG_BINARY);
    stream.setByteSwap(true);
    {
        kz::ByteWriter out(stream, kz::ByteOrder::Swapped);
        manager.writeChunk(out, objects);
        out.sync();
    }
    return std::vector<uint8_t>(stream.getData(), stream.getData() + stream.getSize());
}

} // namespace zvtest
