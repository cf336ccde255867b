// Static split of the MA57 assembly tree into independent subtrees for a given thread count.
// The split depends on the analysis in KEEP and the thread count only (never on timing), so
// every run with the same count shares the tree out the same way.
#include <algorithm>

#include "factor/ma57.h"
#include "factor/ma57_factor.h"

Ma57Subtrees ma57SplitTree(hslint n, const hslint *keep, int threads) {
  Ma57Subtrees out;
  const hslint nodes = keep[ma57KeepNodes(n) - 1];
  out.parent.assign(static_cast<size_t>(nodes + 1), 0);
  if (nodes < 1) return out;
  // Parents: the nodes come in postorder and node t assembles the contribution blocks of its
  // children, the topmost entries of a stack of the nodes seen so far.
  const hslint *childCount = keep + ma57KeepChildCounts(n) - 1;
  // Children of node t: kids[kidStart[t] .. kidStart[t + 1]), in increasing order (flat arrays:
  // a call on a large tree makes no allocation per node).
  std::vector<hslint> stack, size(static_cast<size_t>(nodes + 1), 1), kids, kidStart(static_cast<size_t>(nodes + 2), 0);
  kids.reserve(static_cast<size_t>(nodes));
  for (hslint t = 1; t <= nodes; t++) {
    const hslint c = std::min<hslint>(childCount[t - 1], static_cast<hslint>(stack.size()));
    kidStart[t] = static_cast<hslint>(kids.size());
    kids.insert(kids.end(), stack.end() - c, stack.end());
    stack.resize(stack.size() - static_cast<size_t>(c));
    for (hslint k = kidStart[t]; k < static_cast<hslint>(kids.size()); k++) {
      out.parent[kids[k]] = t;
      size[t] += size[kids[k]];
    }
    stack.push_back(t);
  }
  kidStart[nodes + 1] = static_cast<hslint>(kids.size());
  // Work of a node: its pivot candidates and their input entries (KEEP(1..N) still holds the
  // pivot position of every variable, as the analysis left it).
  std::vector<double> work(static_cast<size_t>(nodes + 1), 0.0);
  const hslint *nodeOfVar = keep + ma57KeepNodeOfVar(n) - 1, *rowLen = keep + ma57KeepRowLengths(n) - 1;
  for (hslint v = 1; v <= n; v++) {
    const hslint t = nodeOfVar[v - 1], pos = keep[v - 1];
    if (t < 1 || t > nodes || pos < 1 || pos > n) continue;
    work[t] += 1.0 + static_cast<double>(rowLen[pos - 1]);
  }
  for (hslint t = 1; t <= nodes; t++)
    if (out.parent[t] > 0) work[out.parent[t]] += work[t];
  if (threads < 2) return out;
  double total = 0.0;
  std::vector<hslint> cand;
  for (hslint t : stack) {
    cand.push_back(t);
    total += work[t];
  }
  // Split the heaviest subtree (the lowest node on ties) into its children while it holds more
  // than a share of the work that lets the threads balance, or while there are fewer subtrees
  // than threads; its root joins the top of the tree, factored after the subtrees.
  const double share = total / (2.0 * threads);
  for (;;) {
    auto heaviest = cand.begin();
    for (auto it = cand.begin(); it != cand.end(); ++it)
      if (work[*it] > work[*heaviest] || (work[*it] == work[*heaviest] && *it < *heaviest)) heaviest = it;
    if (heaviest == cand.end() || kidStart[*heaviest] == kidStart[*heaviest + 1]) break;
    if (work[*heaviest] <= share && cand.size() >= static_cast<size_t>(threads)) break;
    const hslint r = *heaviest;
    cand.erase(heaviest);
    cand.insert(cand.end(), kids.begin() + kidStart[r], kids.begin() + kidStart[r + 1]);
  }
  std::sort(cand.begin(), cand.end());
  for (hslint r : cand) out.ranges.push_back({r - size[r] + 1, r});
  return out;
}
