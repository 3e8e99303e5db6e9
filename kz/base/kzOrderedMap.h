#pragma once

#include <utility>

#include "kz/base/kzHashMap.h"
#include "kz/base/kzList.h"

namespace kz {

// Hash map whose values also form a list in the order their keys were first added; iteration
// walks that list. Each key maps to its value's list node, so removal by key and iteration both
// stay cheap.
template <typename K, typename V>
class OrderedMap {
public:
    using ValueList = List<V>;
    using Node = typename ValueList::Node;
    using Index = HashMap<K, Node*>;

    explicit OrderedMap(int sizeClass = 0) : m_index(sizeClass) {}
    OrderedMap(const OrderedMap&) = delete;
    OrderedMap& operator=(const OrderedMap&) = delete;

    int getCount() const { return m_values.getCount(); }
    bool isEmpty() const { return m_values.isEmpty(); }
    bool contains(const K& key) const { return m_index.contains(key); }

    // A key already present keeps its place and takes the new value; a new key goes to the end.
    // False, storing nothing, only when the index cannot take another key.
    bool insert(K key, V value)
    {
        if (Node** existing = m_index.find(key)) {
            (*existing)->m_value = std::move(value);
            return true;
        }
        Node* node = m_values.pushBack(std::move(value));
        if (!m_index.insert(key, node)) {
            m_values.remove(node);
            return false;
        }
        return true;
    }

    // As insert, but a new key's value goes right behind the value of `after` in the list, or to
    // the end when `after` is absent.
    bool insertAfter(const K& after, K key, V value)
    {
        if (Node** existing = m_index.find(key)) {
            (*existing)->m_value = std::move(value);
            return true;
        }
        Node** anchor = m_index.find(after);
        Node* node = anchor ? m_values.insertAfter(*anchor, std::move(value)) : m_values.pushBack(std::move(value));
        if (!m_index.insert(key, node)) {
            m_values.remove(node);
            return false;
        }
        return true;
    }

    // The stored value, or null when the key is absent.
    V* find(const K& key)
    {
        Node** node = m_index.find(key);
        return node ? &(*node)->m_value : nullptr;
    }
    const V* find(const K& key) const { return const_cast<OrderedMap*>(this)->find(key); }

    // The stored value, or a value-initialised V (null for maps of pointers) when absent.
    V findValue(const K& key) const
    {
        const V* value = find(key);
        return value ? *value : V{};
    }

    // False when the key is absent.
    bool erase(const K& key)
    {
        Node** found = m_index.find(key);
        if (!found)
            return false;
        Node* node = *found;
        m_index.erase(key);
        m_values.remove(node);
        return true;
    }

    // Empties the map; a large index gives back its storage (HashMap::reset).
    void clear()
    {
        m_index.reset();
        m_values.clear();
    }

    const ValueList& getValues() const { return m_values; }
    const Index& getIndex() const { return m_index; }

    typename ValueList::iterator begin() { return m_values.begin(); }
    typename ValueList::iterator end() { return m_values.end(); }
    typename ValueList::const_iterator begin() const { return m_values.begin(); }
    typename ValueList::const_iterator end() const { return m_values.end(); }

private:
    Index m_index;
    ValueList m_values;
};

}  // namespace kz
