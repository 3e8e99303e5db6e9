/*
 * Hands out room in one area by keeping its free rectangles in an unbalanced binary search tree
 * and splitting them on demand. A request takes the first free rectangle in ascending key order
 * that holds it, puts the leftover pieces back as new entries and drops the used one. Each node
 * stores the key its rectangle had on entry, and insertion and lookup both follow that stored key.
 * The tree owns the free rectangles, while the placed list only points at rectangles of the
 * callers.
 */
#include "kz/graphics/kzRectangleFitter.h"

#include <algorithm>

namespace kz {

RectangleFitter::RectangleFitter(int32_t width, int32_t height) : m_width(width), m_height(height)
{
    m_placed.reserve(2);
    insertFreeRect(new FitterRect(0, 0, width, height));
}

RectangleFitter::~RectangleFitter()
{
    deleteFreeRectangles();
}

uint32_t RectangleFitter::ceilPow2(uint32_t x)
{
    uint32_t p = 1;
    // The loop stops at 0x80000000, because one more shift would turn p into 0 and it would never
    // end. For 100 it passes 64 and stops at 128.
    while (p < x && p < 0x80000000u)
        p <<= 1;
    // Above 0x80000000 no higher power of two fits in 32 bits, so the result is then lower than x.
    return p < x ? 0x80000000u : p;
}

void RectangleFitter::attach(Node* start, Node* node)
{
    Node* at = start;
    for (;;) {
        Node*& child = node->m_key < at->m_key ? at->m_left : at->m_right;
        if (child == nullptr) {
            child = node;
            node->m_parent = at;
            return;
        }
        at = child;
    }
}

void RectangleFitter::insertFreeRect(FitterRect* rect)
{
    Node* node = new Node;
    // The key is read once here. A rectangle whose getKey changes later keeps its old place, and
    // removeFreeRect may then no longer find it.
    node->m_key = rect->getKey();
    node->m_rect = rect;
    attach(&m_root, node);
    ++m_freeCount;
}

RectangleFitter::Node* RectangleFitter::findNode(const FitterRect* rect, uint32_t key) const
{
    // Equal keys always lie to the right, so the key the rectangle entered with leads to it.
    Node* at = m_root.m_right;
    while (at != nullptr && at->m_rect != rect)
        at = key < at->m_key ? at->m_left : at->m_right;
    return at;
}

bool RectangleFitter::removeFreeRect(FitterRect* rect)
{
    Node* node = findNode(rect, rect->getKey());
    if (node == nullptr)
        return false;
    removeNode(node);
    return true;
}

void RectangleFitter::removeNode(Node* node)
{
    // Every entry has a parent, since the topmost one hangs below m_root.
    Node* parent = node->m_parent;
    (parent->m_left == node ? parent->m_left : parent->m_right) = nullptr;

    // The detached subtrees go back in below the parent: each subtree node's right side first,
    // then its left side, then the node itself.
    std::vector<Node*> order;
    std::vector<std::pair<Node*, bool>> stack;
    for (Node* side : {node->m_left, node->m_right}) {
        if (side != nullptr)
            stack.push_back({side, false});
        while (!stack.empty()) {
            auto [at, expanded] = stack.back();
            stack.pop_back();
            if (expanded) {
                order.push_back(at);
                continue;
            }
            stack.push_back({at, true});
            if (at->m_left != nullptr)
                stack.push_back({at->m_left, false});
            if (at->m_right != nullptr)
                stack.push_back({at->m_right, false});
        }
    }
    // Old links are cleared because attach expects a node without children. A subtree of 5 with
    // children 3 and 8 returns as 8, 3, 5: 8 comes on top, 3 to its left and 5 to the right of 3.
    for (Node* moved : order) {
        moved->m_left = nullptr;
        moved->m_right = nullptr;
        attach(parent, moved);
    }
    delete node;
    --m_freeCount;
}

void RectangleFitter::collectFreeRectangles(std::vector<FitterRect*>& out) const
{
    std::vector<const Node*> stack;
    const Node* at = m_root.m_right;
    // In-order walk with its own stack: the left links are followed to their end, then a node is
    // taken, then its right side, so the depth of the tree costs no call stack.
    while (at != nullptr || !stack.empty()) {
        while (at != nullptr) {
            stack.push_back(at);
            at = at->m_left;
        }
        at = stack.back();
        stack.pop_back();
        out.push_back(at->m_rect);
        at = at->m_right;
    }
}

bool RectangleFitter::fit(FitterRect* rect, bool guillotine)
{
    if (rect->m_width == 0 || rect->m_height == 0)
        return true;
    if (rect->m_width < 0 || rect->m_height < 0)
        return false;

    std::vector<FitterRect*> candidates;
    candidates.reserve(32);
    collectFreeRectangles(candidates);
    auto found = std::find_if(candidates.begin(), candidates.end(), [rect](const FitterRect* free) {
        return free->m_width >= rect->m_width && free->m_height >= rect->m_height;
    });
    if (found == candidates.end())
        return false;

    FitterRect* free = *found;
    // Looked up before the split, which shrinks the free rectangle and so changes what getKey
    // computes; the stored key would no longer match.
    Node* node = findNode(free, free->getKey());
    const uint32_t cellWidth = ceilPow2(uint32_t(rect->m_width));
    const uint32_t cellHeight = ceilPow2(uint32_t(rect->m_height));
    // The split pieces are made before the free rectangle leaves the tree, so that among equal
    // keys they follow the rectangles already there.
    if (guillotine)
        splitGuillotine(*free, cellWidth, cellHeight);
    else
        splitPowerOfTwo(*free, cellWidth, cellHeight);
    // Both splits leave the corner where it was, so it can be read after them, but it must be read
    // before the delete.
    rect->m_x = free->m_x;
    rect->m_y = free->m_y;
    removeNode(node);
    delete free;
    m_placed.push_back(rect);
    return true;
}

void RectangleFitter::splitGuillotine(FitterRect& free, uint32_t cellWidth, uint32_t cellHeight)
{
    // A cell wider or taller than the free rectangle is cut to it: the pieces never reach past it.
    const int32_t width = int32_t(std::min<uint32_t>(cellWidth, uint32_t(free.m_width)));
    const int32_t height = int32_t(std::min<uint32_t>(cellHeight, uint32_t(free.m_height)));
    // A 256x256 free rectangle with a 128x64 cell leaves 128x64 to the right, as high as the cell,
    // and 256x192 below over the full width.
    if (free.m_width - width > 0)
        insertFreeRect(new FitterRect(free.m_x + width, free.m_y, free.m_width - width, height));
    if (free.m_height - height > 0)
        insertFreeRect(new FitterRect(free.m_x, free.m_y + height, free.m_width, free.m_height - height));
    free.m_width = width;
    free.m_height = height;
}

void RectangleFitter::splitPowerOfTwo(FitterRect& free, uint32_t cellWidth, uint32_t cellHeight)
{
    // A 256x256 free rectangle with a 128x64 cell sheds 128x256 on the right, then 128x128 and
    // 128x64 at the bottom, and ends as 128x64.
    while (uint32_t(free.m_width) > cellWidth || uint32_t(free.m_height) > cellHeight) {
        const int32_t halfWidth = int32_t(ceilPow2(uint32_t(free.m_width / 2)));
        const int32_t restWidth = free.m_width - halfWidth;
        const int32_t halfHeight = int32_t(ceilPow2(uint32_t(free.m_height / 2)));
        const int32_t restHeight = free.m_height - halfHeight;
        // A side is cut only when what stays still holds the cell, so the rectangle placed in
        // the corner never reaches into a piece cut off.
        const bool widthCuts = restWidth >= 0 && uint32_t(restWidth) >= cellWidth;
        const bool heightCuts = restHeight >= 0 && uint32_t(restHeight) >= cellHeight;
        // The rectangle then takes all that is left: 100 splits into 64 and 36, and 36 cannot hold
        // a cell of 64.
        if (!widthCuts && !heightCuts)
            return;
        const bool taller = free.m_height > free.m_width;
        // The longer side is cut first, the width on a tie, unless it is down to the cell already;
        // the tests below switch sides when the chosen one cannot be cut.
        bool cutHeight = taller ? uint32_t(free.m_height) > cellHeight : uint32_t(free.m_width) <= cellWidth;
        if (cutHeight && !heightCuts)
            cutHeight = false;
        else if (!cutHeight && !widthCuts)
            cutHeight = true;
        if (cutHeight) {
            insertFreeRect(new FitterRect(free.m_x, free.m_y + restHeight, free.m_width, halfHeight));
            free.m_height = restHeight;
        } else {
            insertFreeRect(new FitterRect(free.m_x + restWidth, free.m_y, halfWidth, free.m_height));
            free.m_width = restWidth;
        }
    }
}

void RectangleFitter::deleteFreeRectangles()
{
    std::vector<Node*> stack;
    if (m_root.m_right != nullptr)
        stack.push_back(m_root.m_right);
    while (!stack.empty()) {
        Node* at = stack.back();
        stack.pop_back();
        if (at->m_left != nullptr)
            stack.push_back(at->m_left);
        if (at->m_right != nullptr)
            stack.push_back(at->m_right);
        delete at->m_rect;
        delete at;
    }
    m_root.m_left = nullptr;
    m_root.m_right = nullptr;
    m_freeCount = 0;
}

void RectangleFitter::reset()
{
    // The old entries go first, as the whole area would otherwise overlap them. Placed rectangles
    // are only forgotten, not deleted.
    deleteFreeRectangles();
    m_placed.clear();
    insertFreeRect(new FitterRect(0, 0, m_width, m_height));
}

} // namespace kz
