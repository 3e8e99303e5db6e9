#pragma once

#include "kz/base/kzHashMap.h"
#include "kz/base/kzList.h"

namespace kz {
class BaseObject;
}

// The records of a track-object manager: one record an object, kept in the order they came and
// found by their object. The list owns the records.
template <typename Record>
class ObjectRecordList {
public:
    using Records = kz::List<Record*>;

    ObjectRecordList() = default;
    ~ObjectRecordList() { clear(); }
    ObjectRecordList(const ObjectRecordList&) = delete;
    ObjectRecordList& operator=(const ObjectRecordList&) = delete;

    // Stores the object's record; a second record of one object takes the first one's place in
    // the list and the first is deleted.
    Record* store(kz::BaseObject* object, Record* record)
    {
        if (typename Records::Node** node = m_index.find(object)) {
            delete (*node)->m_value;
            (*node)->m_value = record;
            return record;
        }
        m_index.insert(object, m_records.pushBack(record));
        return record;
    }
    // Deletes the object's record, if it has one.
    void remove(kz::BaseObject* object)
    {
        typename Records::Node** node = m_index.find(object);
        if (node == nullptr)
            return;
        typename Records::Node* entry = *node;
        delete entry->m_value;
        m_index.erase(object);
        m_records.remove(entry);
    }
    // Takes the object's record out of the list without deleting it; null when it has none.
    Record* take(kz::BaseObject* object)
    {
        typename Records::Node** node = m_index.find(object);
        if (node == nullptr)
            return nullptr;
        typename Records::Node* entry = *node;
        Record* record = entry->m_value;
        m_index.erase(object);
        m_records.remove(entry);
        return record;
    }
    Record* find(kz::BaseObject* object) const
    {
        typename Records::Node* const* node = m_index.find(object);
        return node != nullptr ? (*node)->m_value : nullptr;
    }
    void clear()
    {
        for (Record* record : m_records)
            delete record;
        m_records.clear();
        m_index.clear();
    }

    const Records& list() const { return m_records; }
    auto begin() const { return m_records.begin(); }
    auto end() const { return m_records.end(); }

private:
    kz::HashMap<kz::BaseObject*, typename Records::Node*> m_index;
    Records m_records;
};
