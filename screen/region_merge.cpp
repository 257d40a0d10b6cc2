#include "screen/region_merge.h"

#include "platform/large_pages.h"
#include "screen/zk_vmonitor.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vl::screen {
namespace {

constexpr int kAcross = 0; // the partner lies to the right
constexpr int kDown = 1;   // the partner lies below
// The pass in which a region that never lost its unequal flag lost it: so long ago that it never
// counts as recent.
constexpr int kNeverCleared = -2;

std::uint64_t Mix(std::uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

// An edge across one axis: its position (64 bits, since left + width may leave int) with the
// offset and length that a partner must share: (x, top, height) for a left or right edge,
// (y, left, width) for a top or bottom edge.
struct Edge
{
    std::int64_t at;
    int offset;
    int length;
    friend bool operator==(const Edge&, const Edge&) = default;
};

// Edges by number, numbered in the order they are first seen: open addressing with linear
// probing in one flat table that doubles when half full.
class EdgeNumbers
{
public:
    EdgeNumbers() : slots_(1024, -1) {}

    std::uint32_t Number(const Edge& edge)
    {
        std::size_t mask = slots_.size() - 1;
        for (std::size_t at = Hash(edge) & mask;; at = (at + 1) & mask) {
            const int number = slots_[at];
            if (number < 0)
                break;
            if (edges_[std::size_t(number)] == edge)
                return std::uint32_t(number);
        }
        if (2 * (edges_.size() + 1) > slots_.size()) {
            slots_.assign(slots_.size() * 2, -1);
            mask = slots_.size() - 1;
            for (std::size_t number = 0; number < edges_.size(); ++number)
                slots_[FreeSlot(edges_[number], mask)] = static_cast<int>(number);
        }
        slots_[FreeSlot(edge, mask)] = static_cast<int>(edges_.size());
        edges_.push_back(edge);
        return std::uint32_t(edges_.size() - 1);
    }

    const Edge& operator[](std::uint32_t number) const { return edges_[number]; }
    std::size_t size() const { return edges_.size(); }

private:
    static std::uint64_t Hash(const Edge& e)
    {
        const std::uint64_t ol = (std::uint64_t(std::uint32_t(e.offset)) << 32) | std::uint32_t(e.length);
        return Mix(std::uint64_t(e.at) ^ Mix(ol + 0x9e3779b97f4a7c15ULL));
    }

    std::size_t FreeSlot(const Edge& edge, std::size_t mask) const
    {
        std::size_t at = Hash(edge) & mask;
        while (slots_[at] >= 0)
            at = (at + 1) & mask;
        return at;
    }

    std::vector<int> slots_;
    std::vector<Edge> edges_;
};

// A growing array in blocks that double in size: nothing is copied as it grows, no page is
// touched before its elements are written, and large blocks are backed by large pages.
template <class T>
class BlockArray
{
public:
    T& operator[](std::size_t i) { return At(i); }
    const T& operator[](std::size_t i) const { return At(i); }
    std::size_t size() const { return size_; }

    void push_back(const T& value)
    {
        if (size_ == capacity_) {
            // Block 0 and block 1 hold kFirst elements, each further block as many as all before.
            const std::size_t elements = blocks_.empty() ? kFirst : capacity_;
            blocks_.push_back(vl::AllocateBlock(elements * sizeof(T)));
            capacity_ += elements;
        }
        At(size_++) = value;
    }

    // Visits every element in order, giving each block back once its elements are visited.
    template <class Visit>
    void Drain(Visit visit)
    {
        std::size_t i = 0;
        for (std::size_t block = 0; block < blocks_.size(); ++block) {
            const std::size_t elements = block == 0 ? kFirst : kFirst << (block - 1);
            const T* data = reinterpret_cast<const T*>(blocks_[block].get());
            for (std::size_t k = 0; k < elements && i < size_; ++k, ++i)
                visit(i, data[k]);
            blocks_[block].reset();
        }
        blocks_.clear();
        size_ = capacity_ = 0;
    }

private:
    static constexpr std::size_t kFirst = 256;

    T& At(std::size_t i) const
    {
        const std::size_t block = std::size_t(std::bit_width(i / kFirst));
        const std::size_t offset = block == 0 ? i : i - (kFirst << (block - 1));
        return reinterpret_cast<T*>(blocks_[block].get())[offset];
    }

    std::vector<vl::LargeBlock> blocks_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// A region as the partner of a pair: filed under the edge it starts at, with the edge it ends at,
// its id and its length along the axis, which every pair reads.
struct Member
{
    int index;
    std::uint32_t end;
    int monitorId;
    int length; // width across, height down
};

// The regions that start at each edge of one axis, in list order: each edge's members lie
// together in a block of a shared pool; a full block is given up for one twice as large, and
// given-up blocks are reused.
class EdgeGroups
{
public:
    struct Group
    {
        Member* members = nullptr;
        std::uint32_t size = 0;
        std::uint32_t capacity = 0;
        int last = -1; // the last member's index
    };

    void Append(std::uint32_t edge, const Member& member)
    {
        if (edge >= groups_.size())
            groups_.resize(std::size_t(edge) + 1);
        Group& group = groups_[edge];
        if (group.size == group.capacity)
            Grow(group);
        group.members[group.size++] = member;
        group.last = member.index;
    }

    const Group& operator[](std::uint32_t edge) const
    {
        static const Group none;
        return edge < groups_.size() ? groups_[edge] : none;
    }

private:
    static constexpr std::size_t kFirstChunk = 512; // members; each further chunk twice the last
    static constexpr int kFirstClass = 2;           // blocks of 4 members at first

    void Grow(Group& group)
    {
        int sizeClass = kFirstClass;
        while ((std::uint32_t(1) << sizeClass) <= group.capacity)
            ++sizeClass;
        const std::size_t capacity = std::size_t(1) << sizeClass;
        Member* block = Take(sizeClass, capacity);
        std::copy_n(group.members, group.size, block);
        if (group.members != nullptr)
            Give(group.members, group.capacity);
        group.members = block;
        group.capacity = static_cast<std::uint32_t>(capacity);
    }

    Member* Take(int sizeClass, std::size_t capacity)
    {
        if (std::size_t(sizeClass) < free_.size() && !free_[std::size_t(sizeClass)].empty()) {
            Member* block = free_[std::size_t(sizeClass)].back();
            free_[std::size_t(sizeClass)].pop_back();
            return block;
        }
        if (chunks_.empty() || chunkUsed_ + capacity > chunkSize_) {
            chunkSize_ = std::max(chunks_.empty() ? kFirstChunk : 2 * chunkSize_, capacity);
            chunks_.push_back(vl::AllocateBlock(chunkSize_ * sizeof(Member)));
            chunkUsed_ = 0;
        }
        Member* block = reinterpret_cast<Member*>(chunks_.back().get()) + chunkUsed_;
        chunkUsed_ += capacity;
        return block;
    }

    void Give(Member* block, std::uint32_t capacity)
    {
        int sizeClass = 0;
        while ((std::uint32_t(1) << sizeClass) < capacity)
            ++sizeClass;
        if (std::size_t(sizeClass) >= free_.size())
            free_.resize(std::size_t(sizeClass) + 1);
        free_[std::size_t(sizeClass)].push_back(block);
    }

    std::vector<Group> groups_;
    std::vector<vl::LargeBlock> chunks_;
    std::size_t chunkSize_ = 0;
    std::size_t chunkUsed_ = 0;
    std::vector<std::vector<Member*>> free_; // given-up blocks by size class
};

// One axis of the merge: its edges, the regions that start at each, and the look-up of a
// rectangle by its first and last edge. The look-up fills a table by last edge from the group of
// the first edge, and keeps it while the following look-ups ask for the same first edge, as the
// pairs of one region do.
class Axis
{
public:
    EdgeNumbers edges;
    EdgeGroups starting;          // regions by the edge they start at
    std::vector<int> clearedPass; // by edge: last pass in which a region starting at it lost its flag
    // By edge, for the pass under way: some region starting at it is new since the last pass or
    // lost its flag since the last pass visited it; the old regions that end at the other edges
    // have no pair to visit.
    std::vector<std::uint8_t> changed;

    // The first region from edge `start` to edge `end`, else -1.
    int Find(std::uint32_t start, std::uint32_t end)
    {
        if (start != owner_) {
            owner_ = start;
            if (++stamp_ == 0) { // the stamps wrapped: forget every entry
                std::fill(table_.begin(), table_.end(), Slot{});
                stamp_ = 1;
            }
            const EdgeGroups::Group& group = starting[start];
            for (std::uint32_t k = 0; k < group.size; ++k)
                Note(group.members[k].end, group.members[k].index);
        }
        const Slot& slot = table_[end];
        return slot.stamp == stamp_ ? slot.region : -1;
    }

    // A region was filed under edge `start`: the table learns it when it is that edge's.
    void Filed(std::uint32_t start, std::uint32_t end, int region)
    {
        if (start == owner_)
            Note(end, region);
    }

    // Gives back the groups and the tables of the passes; the edges stay.
    void ReleaseGroups()
    {
        starting = EdgeGroups();
        std::vector<int>().swap(clearedPass);
        std::vector<std::uint8_t>().swap(changed);
        std::vector<Slot>().swap(table_);
    }

    // Room in the tables by edge for every edge numbered so far.
    void Fit()
    {
        if (table_.size() < edges.size())
            table_.resize(std::max(edges.size(), 2 * table_.size()));
        if (clearedPass.size() < edges.size()) {
            clearedPass.resize(std::max(edges.size(), 2 * clearedPass.size()), kNeverCleared);
            changed.resize(clearedPass.size(), 0);
        }
    }

private:
    struct Slot
    {
        std::uint32_t stamp = 0;
        int region = -1;
    };

    void Note(std::uint32_t end, int region)
    {
        Slot& slot = table_[end];
        if (slot.stamp != stamp_)
            slot = {stamp_, region}; // the first region of a rectangle stays
    }

    std::vector<Slot> table_; // by last edge, valid where the stamp is the current one
    std::uint32_t stamp_ = 0;
    std::uint32_t owner_ = UINT32_MAX;
};

// What the merge keeps of a region besides its flag: its edges on both axes (which give its
// rectangle), its cells and id, and the last pass in which it lost its unequal flag.
struct Part
{
    std::uint32_t start[2]; // left edge (kAcross), top edge (kDown)
    std::uint32_t end[2];   // right edge, bottom edge
    int cellsX;
    int cellsY;
    int monitorId;
    int clearedPass;
};

// A partner of the region being visited, on one axis.
struct Candidate
{
    int index;
    int axis;
    std::uint32_t end;
    int monitorId;
    int length;
};

class Merger
{
public:
    explicit Merger(std::vector<ZkVMonitor>& regions) : regions_(regions)
    {
        for (const ZkVMonitor& r : regions_) {
            const Part part{{AcrossEdge(r.left, r.top, r.height), DownEdge(r.top, r.left, r.width)},
                            {AcrossEdge(std::int64_t(r.left) + r.width, r.top, r.height),
                             DownEdge(std::int64_t(r.top) + r.height, r.left, r.width)},
                            r.cellsX,
                            r.cellsY,
                            r.monitorId,
                            kNeverCleared};
            Add(part, r.width, r.height, r.spansUnequal);
        }
    }

    void Run()
    {
        int oldCount = 0; // regions that existed when the previous pass began
        for (pass_ = 0;; ++pass_) {
            const int count = static_cast<int>(parts_.size());
            for (Axis& axis : axes_)
                for (std::uint32_t edge = 0; edge < axis.edges.size(); ++edge)
                    axis.changed[edge] =
                        axis.starting[edge].last >= oldCount || StaleSince(axis.clearedPass[edge]) ? 1 : 0;
            bool added = false;
            for (int i = 0; i < count; ++i)
                added |= VisitFirst(i, oldCount, count);
            if (!added)
                break;
            oldCount = count;
        }
        WriteBack();
    }

private:
    // A region's rectangle, from its edges.
    struct Rect
    {
        int left;
        int top;
        int width;
        int height;
    };

    Rect RectOf(const Part& part) const
    {
        const Edge& leftEdge = axes_[kAcross].edges[part.start[kAcross]];
        const Edge& topEdge = axes_[kDown].edges[part.start[kDown]];
        return {static_cast<int>(leftEdge.at), leftEdge.offset, topEdge.length, leftEdge.length};
    }

    std::uint32_t AcrossEdge(std::int64_t x, int top, int height)
    {
        return axes_[kAcross].edges.Number({x, top, height});
    }
    std::uint32_t DownEdge(std::int64_t y, int left, int width) { return axes_[kDown].edges.Number({y, left, width}); }

    // Appends a region whose edges are numbered, and files it under them.
    void Add(const Part& part, int width, int height, bool spansUnequal)
    {
        const int index = static_cast<int>(parts_.size());
        for (int axis : {kAcross, kDown}) {
            Axis& a = axes_[axis];
            a.Fit();
            a.starting.Append(part.start[axis],
                              {index, part.end[axis], part.monitorId, axis == kAcross ? width : height});
            a.Filed(part.start[axis], part.end[axis], index);
        }
        parts_.push_back(part);
        unequal_.push_back(spansUnequal);
    }

    bool StaleSince(int clearedPass) const { return clearedPass >= pass_ - 1; }

    // The partners of region i on one axis, ascending: all below `count`, or only those from
    // `oldCount` on together with those that lost their flag since the last pass visited them.
    void PartnersOnAxis(const Part& a, int axis, bool all, int oldCount, int count, std::vector<Candidate>& out) const
    {
        const Axis& ax = axes_[axis];
        const EdgeGroups::Group& group = ax.starting[a.end[axis]];
        const Member* first = group.members;
        const Member* last = group.members + group.size;
        const bool stale = !all && StaleSince(ax.clearedPass[a.end[axis]]);
        if (!all && !stale) {
            if (group.last < oldCount)
                return;
            first = std::partition_point(first, last, [oldCount](const Member& m) { return m.index < oldCount; });
        }
        for (const Member* m = first; m != last && m->index < count; ++m)
            if (!stale || m->index >= oldCount || StaleSince(parts_[std::size_t(m->index)].clearedPass))
                out.push_back({m->index, axis, m->end, m->monitorId, m->length});
    }

    // Both axes merged by index; a region on both sides (one of no size) counts to the right, as
    // the rule tests that first.
    void Partners(int i, bool all, int oldCount, int count)
    {
        const Part& a = parts_[std::size_t(i)];
        candidates_.clear();
        down_.clear();
        PartnersOnAxis(a, kAcross, all, oldCount, count, candidates_);
        PartnersOnAxis(a, kDown, all, oldCount, count, down_);
        if (down_.empty())
            return;
        if (candidates_.empty()) {
            candidates_.swap(down_);
            return;
        }
        merged_.clear();
        auto r = candidates_.begin();
        auto d = down_.begin();
        while (r != candidates_.end() && d != down_.end()) {
            if (d->index < r->index) {
                merged_.push_back(*d++);
            } else {
                if (d->index == r->index)
                    ++d;
                merged_.push_back(*r++);
            }
        }
        merged_.insert(merged_.end(), r, candidates_.end());
        merged_.insert(merged_.end(), d, down_.end());
        candidates_.swap(merged_);
    }

    bool VisitFirst(int i, int oldCount, int count)
    {
        const Part& part = parts_[std::size_t(i)];
        const bool all = i >= oldCount || StaleSince(part.clearedPass);
        if (!all && !axes_[kAcross].changed[part.end[kAcross]] && !axes_[kDown].changed[part.end[kDown]])
            return false;
        Partners(i, all, oldCount, count);
        if (candidates_.empty())
            return false;
        const First a = FirstOf(i);
        bool added = false;
        for (const Candidate& b : candidates_) {
            if (b.index == i)
                continue;
            const int cleared = VisitPair(a, b, added);
            if (cleared >= 0)
                OnCleared(cleared);
        }
        return added;
    }

    // The first region of the pairs being visited, read once for all of them.
    struct First
    {
        int index;
        Part part;
        Rect rect;
    };

    First FirstOf(int i) const
    {
        const Part& part = parts_[std::size_t(i)];
        return {i, part, RectOf(part)};
    }

    // The pair's union: appended, or found (and its flag maybe cleared). Returns the index of a
    // region whose flag was cleared, else -1.
    int VisitPair(const First& a, const Candidate& b, bool& added)
    {
        const bool across = b.axis == kAcross;
        Axis& axis = axes_[b.axis];
        const std::int64_t width = across ? std::int64_t(a.rect.width) + b.length : a.rect.width;
        const std::int64_t height = across ? a.rect.height : std::int64_t(a.rect.height) + b.length;
        if (!IsRegionRect(a.rect.left, a.rect.top, width, height))
            return -1; // a union larger than a window can be is no region
        const int id = a.part.monitorId == b.monitorId ? a.part.monitorId : -1;
        const bool unequal = id == -1 && (unequal_[std::size_t(a.index)] || unequal_[std::size_t(b.index)] ||
                                          (across ? a.rect.width : a.rect.height) != b.length);
        const int found = axis.Find(a.part.start[b.axis], b.end);
        if (found >= 0) {
            if (!unequal && unequal_[std::size_t(found)]) {
                unequal_[std::size_t(found)] = false;
                return found;
            }
            return -1;
        }
        // The union shares its first edge with a and its last with the partner along the axis;
        // its two edges across the axis are new to it.
        const Part& partner = parts_[std::size_t(b.index)];
        const int w = static_cast<int>(width), h = static_cast<int>(height);
        Part part{{}, {}, a.part.cellsX, a.part.cellsY, id, kNeverCleared};
        part.start[b.axis] = a.part.start[b.axis];
        part.end[b.axis] = b.end;
        if (across) {
            part.cellsX += partner.cellsX;
            part.start[kDown] = DownEdge(a.rect.top, a.rect.left, w);
            part.end[kDown] = DownEdge(std::int64_t(a.rect.top) + h, a.rect.left, w);
        } else {
            part.cellsY += partner.cellsY;
            part.start[kAcross] = AcrossEdge(a.rect.left, a.rect.top, h);
            part.end[kAcross] = AcrossEdge(std::int64_t(a.rect.left) + w, a.rect.top, h);
        }
        Add(part, w, h, unequal);
        added = true;
        return -1;
    }

    // Region r lost its flag. The pairs of old regions with it that come later in this pass, or
    // came earlier and so come again in the next one, are found by its marks. The region being
    // visited needs nothing more: r is the union of its pair, so being that region or one of its
    // partners would take a region of no size, and then r lost its flag when the pair was first
    // visited, while one of the two was new.
    void OnCleared(int r)
    {
        Part& part = parts_[std::size_t(r)];
        part.clearedPass = pass_;
        for (int axis : {kAcross, kDown}) {
            axes_[axis].clearedPass[part.start[axis]] = pass_;
            axes_[axis].changed[part.start[axis]] = 1;
        }
    }

    // The list grows by the new regions. What the passes needed goes first, and the merge's own
    // copy of each region as it is written: a fresh page costs far more than a reused one.
    void WriteBack()
    {
        const std::size_t given = regions_.size();
        const std::size_t total = parts_.size();
        for (Axis& axis : axes_)
            axis.ReleaseGroups();
        regions_.reserve(total);
        // Most of the list is new: large pages spare most of the faults of its first writes.
        vl::AdviseLargePages(regions_.data() + given, (regions_.capacity() - given) * sizeof(ZkVMonitor));
        parts_.Drain([&](std::size_t r, const Part& part) {
            if (r < given) {
                regions_[r].spansUnequal = unequal_[r] != 0;
                return;
            }
            const Rect rect = RectOf(part);
            regions_.emplace_back().SetGeometry(rect.left, rect.top, rect.width, rect.height, part.cellsX, part.cellsY,
                                                unequal_[r] != 0, part.monitorId, false);
        });
    }

    std::vector<ZkVMonitor>& regions_;
    BlockArray<Part> parts_;
    std::vector<std::uint8_t> unequal_; // spansUnequal, apart: it changes while the pairs are visited
    Axis axes_[2];
    int pass_ = 0;
    std::vector<Candidate> candidates_;
    std::vector<Candidate> down_;
    std::vector<Candidate> merged_;
};

} // namespace

void MergeAdjacentRegions(std::vector<ZkVMonitor>& regions)
{
    Merger(regions).Run();
}

} // namespace vl::screen
