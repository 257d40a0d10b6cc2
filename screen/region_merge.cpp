#include "screen/region_merge.h"

#include "screen/zk_vmonitor.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace vl::screen {
namespace {

// An edge (a region's left, right, top or bottom, in 64 bits since left + width may leave int)
// with the position and length that a partner must share.
struct EdgeKey
{
    std::int64_t a;
    int b;
    int c;
    friend bool operator==(const EdgeKey&, const EdgeKey&) = default;
};

struct RectKey
{
    int left;
    int top;
    int width;
    int height;
    friend bool operator==(const RectKey&, const RectKey&) = default;
};

std::uint64_t Mix(std::uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

struct EdgeKeyHash
{
    std::size_t operator()(const EdgeKey& k) const
    {
        const std::uint64_t bc = (std::uint64_t(std::uint32_t(k.b)) << 32) | std::uint32_t(k.c);
        return Mix(std::uint64_t(k.a) ^ Mix(bc + 0x9e3779b97f4a7c15ULL));
    }
};

struct RectKeyHash
{
    std::size_t operator()(const RectKey& k) const
    {
        const std::uint64_t lt = (std::uint64_t(std::uint32_t(k.left)) << 32) | std::uint32_t(k.top);
        const std::uint64_t wh = (std::uint64_t(std::uint32_t(k.width)) << 32) | std::uint32_t(k.height);
        return Mix(lt ^ Mix(wh + 0x9e3779b97f4a7c15ULL));
    }
};

using Bucket = std::vector<int>; // region indices, ascending
using EdgeIndex = std::unordered_map<EdgeKey, Bucket, EdgeKeyHash>;

std::int64_t Right(const ZkVMonitor& r)
{
    return std::int64_t(r.left) + r.width;
}

std::int64_t Bottom(const ZkVMonitor& r)
{
    return std::int64_t(r.top) + r.height;
}

bool MatchesRight(const ZkVMonitor& a, const ZkVMonitor& b)
{
    return Right(a) == b.left && a.top == b.top && a.height == b.height;
}

bool MatchesBelow(const ZkVMonitor& a, const ZkVMonitor& b)
{
    return Bottom(a) == b.top && a.left == b.left && a.width == b.width;
}

class Merger
{
public:
    explicit Merger(std::vector<ZkVMonitor>& regions) : regions_(regions)
    {
        for (std::size_t i = 0; i < regions_.size(); ++i)
            Index(static_cast<int>(i));
    }

    void Run()
    {
        int oldCount = 0; // regions that existed when the previous pass began
        for (int pass = 0;; ++pass) {
            const int count = static_cast<int>(regions_.size());
            PreparePass(pass, oldCount, count);
            bool added = false;
            for (int i = 0; i < count; ++i)
                added |= VisitFirst(i, pass, oldCount, count);
            if (!added)
                break;
            oldCount = count;
        }
    }

private:
    // Partners of region i as the first of a pair: regions to its right and below it.
    const Bucket* RightOf(const ZkVMonitor& a) const { return Find(byLeft_, {Right(a), a.top, a.height}); }
    const Bucket* Below(const ZkVMonitor& a) const { return Find(byTop_, {Bottom(a), a.left, a.width}); }
    // Regions that have region b as their partner.
    const Bucket* LeftOf(const ZkVMonitor& b) const { return Find(byRight_, {b.left, b.top, b.height}); }
    const Bucket* Above(const ZkVMonitor& b) const { return Find(byBottom_, {b.top, b.left, b.width}); }

    static const Bucket* Find(const EdgeIndex& index, const EdgeKey& key)
    {
        const auto it = index.find(key);
        return it == index.end() ? nullptr : &it->second;
    }

    void Index(int i)
    {
        const ZkVMonitor& r = regions_[static_cast<std::size_t>(i)];
        byLeft_[{r.left, r.top, r.height}].push_back(i);
        byTop_[{r.top, r.left, r.width}].push_back(i);
        byRight_[{Right(r), r.top, r.height}].push_back(i);
        byBottom_[{Bottom(r), r.left, r.width}].push_back(i);
        byRect_.try_emplace({r.left, r.top, r.width, r.height}, i);
        clearedInPass_.push_back(-1);
        fullRescan_.push_back(false);
        staleFirsts_.emplace_back();
    }

    // A pair of two old regions has the same outcome as in the last pass unless one of them lost
    // its unequal flag since: those regions' pairs are visited again.
    void PreparePass(int pass, int oldCount, int count)
    {
        std::fill(fullRescan_.begin(), fullRescan_.end(), false);
        for (Bucket& firsts : staleFirsts_)
            firsts.clear();
        for (int r = 0; r < count; ++r)
            if (clearedInPass_[static_cast<std::size_t>(r)] == pass - 1 && r < oldCount)
                MarkStale(r, -1, oldCount);
    }

    // Region r lost its flag: its pairs among the old regions after position `after` of the
    // current pass are visited.
    void MarkStale(int r, int after, int oldCount)
    {
        if (r > after)
            fullRescan_[static_cast<std::size_t>(r)] = true;
        const ZkVMonitor& b = regions_[static_cast<std::size_t>(r)];
        for (const Bucket* firsts : {LeftOf(b), Above(b)}) {
            if (firsts == nullptr)
                continue;
            for (const int a : *firsts) {
                if (a >= oldCount)
                    break;
                if (a > after)
                    staleFirsts_[static_cast<std::size_t>(a)].push_back(r);
            }
        }
    }

    void AddPartners(const Bucket* bucket, int from, int to, Bucket& out) const
    {
        if (bucket == nullptr)
            return;
        for (auto it = std::lower_bound(bucket->begin(), bucket->end(), from); it != bucket->end() && *it < to; ++it)
            out.push_back(*it);
    }

    bool VisitFirst(int i, int pass, int oldCount, int count)
    {
        const std::size_t ui = static_cast<std::size_t>(i);
        const ZkVMonitor& a = regions_[ui];
        const Bucket* right = RightOf(a);
        const Bucket* below = Below(a);
        candidates_.clear();
        if (i >= oldCount || fullRescan_[ui]) {
            AddPartners(right, 0, count, candidates_);
            AddPartners(below, 0, count, candidates_);
        } else {
            AddPartners(right, oldCount, count, candidates_);
            AddPartners(below, oldCount, count, candidates_);
            candidates_.insert(candidates_.end(), staleFirsts_[ui].begin(), staleFirsts_[ui].end());
        }
        if (candidates_.empty())
            return false;
        std::sort(candidates_.begin(), candidates_.end());
        candidates_.erase(std::unique(candidates_.begin(), candidates_.end()), candidates_.end());

        bool added = false;
        for (std::size_t k = 0; k < candidates_.size(); ++k) {
            const int j = candidates_[k];
            if (j == i)
                continue;
            const int cleared = VisitPair(i, j, added);
            if (cleared >= 0)
                OnCleared(cleared, i, j, k, pass, oldCount, count);
        }
        return added;
    }

    // The pair's union: appended, or found (and its flag maybe cleared). Returns the index of a
    // region whose flag was cleared, else -1.
    int VisitPair(int i, int j, bool& added)
    {
        const ZkVMonitor& a = regions_[static_cast<std::size_t>(i)];
        const ZkVMonitor& b = regions_[static_cast<std::size_t>(j)];
        const int id = a.monitorId == b.monitorId ? a.monitorId : -1;
        bool unequal = id == -1 && (a.spansUnequal || b.spansUnequal);
        const bool across = MatchesRight(a, b);
        if (!across && !MatchesBelow(a, b))
            return -1;
        const std::int64_t width = across ? std::int64_t(a.width) + b.width : a.width;
        const std::int64_t height = across ? a.height : std::int64_t(a.height) + b.height;
        if (!IsRegionRect(a.left, a.top, width, height))
            return -1; // a union larger than a window can be is no region
        if (across)
            unequal = unequal || (id == -1 && a.width != b.width);
        else
            unequal = unequal || (id == -1 && a.height != b.height);
        const int cellsX = across ? a.cellsX + b.cellsX : a.cellsX;
        const int cellsY = across ? a.cellsY : a.cellsY + b.cellsY;
        const RectKey rect{a.left, a.top, static_cast<int>(width), static_cast<int>(height)};
        const auto found = byRect_.find(rect);
        if (found != byRect_.end()) {
            ZkVMonitor& existing = regions_[static_cast<std::size_t>(found->second)];
            if (!unequal && existing.spansUnequal) {
                existing.spansUnequal = false;
                return found->second;
            }
            return -1;
        }
        ZkVMonitor& region = regions_.emplace_back();
        region.SetGeometry(rect.left, rect.top, rect.width, rect.height, cellsX, cellsY, unequal, id, false);
        Index(static_cast<int>(regions_.size()) - 1);
        added = true;
        return -1;
    }

    // Region r lost its flag while pair (i, candidates_[k]) was visited.
    void OnCleared(int r, int i, int j, std::size_t k, int pass, int oldCount, int count)
    {
        clearedInPass_[static_cast<std::size_t>(r)] = pass;
        if (r >= oldCount)
            return; // a new region: every pair with it is visited anyway
        MarkStale(r, i, oldCount);
        // The pairs of the region being visited that come after this one.
        const ZkVMonitor& a = regions_[static_cast<std::size_t>(i)];
        auto addLater = [&](int partner) {
            if (partner <= j || partner >= count)
                return;
            const auto at =
                std::lower_bound(candidates_.begin() + static_cast<std::ptrdiff_t>(k + 1), candidates_.end(), partner);
            if (at == candidates_.end() || *at != partner)
                candidates_.insert(at, partner);
        };
        if (r == i) {
            Bucket all;
            AddPartners(RightOf(a), 0, count, all);
            AddPartners(Below(a), 0, count, all);
            for (const int partner : all)
                addLater(partner);
        } else {
            const ZkVMonitor& b = regions_[static_cast<std::size_t>(r)];
            if (MatchesRight(a, b) || MatchesBelow(a, b))
                addLater(r);
        }
    }

    std::vector<ZkVMonitor>& regions_;
    EdgeIndex byLeft_;                                     // (left, top, height)
    EdgeIndex byTop_;                                      // (top, left, width)
    EdgeIndex byRight_;                                    // (right, top, height)
    EdgeIndex byBottom_;                                   // (bottom, left, width)
    std::unordered_map<RectKey, int, RectKeyHash> byRect_; // first region with the rectangle
    std::vector<int> clearedInPass_;                       // pass in which the region lost its flag
    std::vector<bool> fullRescan_;                         // old region whose own pairs are all visited
    std::vector<Bucket> staleFirsts_;                      // old partners to visit again, per region
    Bucket candidates_;
};

} // namespace

void MergeAdjacentRegions(std::vector<ZkVMonitor>& regions)
{
    Merger(regions).Run();
}

} // namespace vl::screen
