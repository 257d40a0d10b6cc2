// The merge of adjacent regions. The plain rule compares every ordered pair of regions in every
// pass and looks each union up in the whole list; here the regions are filed by the edge they
// start at, a union is looked up among the regions that share its first edge, and a pass only
// visits the pairs whose outcome can differ from the last pass, with the same regions, order and
// flags as the plain rule. The merge works on a compact copy of its own and writes the new regions
// to the list once, at their final number.
#pragma once

#include <vector>

class ZkVMonitor;

namespace vl::screen {

// Passes until one adds nothing. In each pass, for every ordered pair (A, B) of the regions that
// existed when the pass began (A outer, B inner, list order): B to the right of A with the same
// top and height (else below A with the same left and width) gives the union; a union already in
// the list only loses its unequal-span flag when this union is not unequal, otherwise it is
// appended. Ids that differ make the union's id -1; it is unequal when it joins different ids and
// either part is unequal or the two sizes along the merge direction differ.
void MergeAdjacentRegions(std::vector<ZkVMonitor>& regions);

} // namespace vl::screen
