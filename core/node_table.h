#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

namespace Orlo::CoreUtilities {

// A hash set of nodes (borrowed) keyed by text, open addressed with linear probing: slots hold the key's
// hash and the node, so no key is copied or allocated, growing never reads a key, and a probe
// reads a key only to confirm a hash that matched.
template <class Node> class TNodeTable
{
public:
    static uint64_t Hash(const char* key) { return std::hash<std::string_view>{}(key); }

    // keyOf(node) is the key node is stored under.
    template <class KeyOf> Node* Find(const char* key, uint64_t hash, KeyOf keyOf) const
    {
        if (m_slots.empty())
            return nullptr;
        for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
            const Slot& slot = m_slots[i];
            if (!slot.node)
                return nullptr;
            if (slot.hash == hash && std::strcmp(keyOf(*slot.node), key) == 0)
                return slot.node;
        }
    }
    // The key of node is not in the table yet.
    void Insert(uint64_t hash, Node* node)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            Grow();
        size_t i = hash & m_mask;
        while (m_slots[i].node)
            i = (i + 1) & m_mask;
        m_slots[i] = {hash, node};
        ++m_count;
    }
    // False when node is not in the table.
    bool Erase(uint64_t hash, const Node* node)
    {
        if (m_slots.empty())
            return false;
        size_t hole = hash & m_mask;
        for (;; hole = (hole + 1) & m_mask) {
            if (!m_slots[hole].node)
                return false;
            if (m_slots[hole].node == node)
                break;
        }
        // Move back every later slot of the run whose home does not lie between the hole and it,
        // so that every probe still reaches its node without crossing an empty slot.
        for (size_t next = (hole + 1) & m_mask; m_slots[next].node; next = (next + 1) & m_mask) {
            const size_t home = m_slots[next].hash & m_mask;
            const bool reachable =
                hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
            if (!reachable) {
                m_slots[hole] = m_slots[next];
                hole = next;
            }
        }
        m_slots[hole] = {};
        --m_count;
        return true;
    }
    size_t Count() const { return m_count; }
    void Reserve(size_t count)
    {
        while (count * 2 > m_slots.size())
            Grow();
    }
    // Forgets every node; the slots stay for reuse.
    void Clear()
    {
        std::fill(m_slots.begin(), m_slots.end(), Slot{});
        m_count = 0;
    }
    // visit(node) for every node, in the table's order.
    template <class Visit> void ForEach(Visit visit) const
    {
        for (const Slot& slot : m_slots) {
            if (slot.node)
                visit(slot.node);
        }
    }

private:
    struct Slot
    {
        uint64_t hash = 0;
        Node* node = nullptr;
    };

    void Grow()
    {
        std::vector<Slot> old(m_slots.empty() ? 16 : m_slots.size() * 2);
        old.swap(m_slots);
        m_mask = m_slots.size() - 1;
        for (const Slot& slot : old) {
            if (!slot.node)
                continue;
            size_t i = slot.hash & m_mask;
            while (m_slots[i].node)
                i = (i + 1) & m_mask;
            m_slots[i] = slot;
        }
    }

    std::vector<Slot> m_slots;
    size_t m_mask = 0;
    size_t m_count = 0;
};

} // namespace Orlo::CoreUtilities
