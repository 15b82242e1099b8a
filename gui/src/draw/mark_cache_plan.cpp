// Which marks the texture holds, which go into it this frame and which are painted directly.
#include <unordered_map>

#include "zorvik/gui/draw/mark_cache.hpp"

namespace zorvik::gui::draw {

std::size_t MarkCachePlan::weight(const Mark& mark) {
  // Texts cost their glyphs; every mark a few vertices of its own.
  return mark.points.size() + mark.text.size() + 8;
}

void MarkCachePlan::observe(std::span<const Mark* const> marks, Instant now, bool first) {
  std::vector<Seen> next;
  next.reserve(marks.size());
  // Marks mostly stay where they were: the index is made only when one has moved.
  std::unordered_map<std::uint64_t, std::size_t> index;
  bool indexed = false;
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const Mark& mark = *marks[i];
    Seen* before = nullptr;
    if (i < seen_.size() && seen_[i].mark.id == mark.id) {
      before = &seen_[i];
    } else {
      if (!indexed) {
        for (std::size_t j = 0; j < seen_.size(); ++j)
          index.emplace(seen_[j].mark.id, j);
        indexed = true;
      }
      if (auto it = index.find(mark.id); it != index.end()) before = &seen_[it->second];
    }
    if (before && before->mark == mark) {
      next.push_back(std::move(*before));
      continue;
    }
    Seen seen{mark, ++versions_, std::nullopt};
    if (!first) seen.changed_at = now;
    next.push_back(std::move(seen));
  }
  seen_ = std::move(next);
}

MarkCachePlan::Step MarkCachePlan::next(std::span<const Mark* const> marks, const MarkCacheKey& key,
                                        Instant now) {
  const bool first = !key_ || key_->display != key.display;
  if (!key_ || *key_ != key) cached_.clear();
  if (first) seen_.clear();
  key_ = key;
  observe(marks, now, first);

  // What the texture holds must still be the first marks, each as it was painted.
  bool still = cached_.size() <= seen_.size();
  for (std::size_t i = 0; still && i < cached_.size(); ++i)
    still = cached_[i].first == seen_[i].mark.id && cached_[i].second == seen_[i].version;
  if (!still) cached_.clear();

  std::size_t settled = 0;
  while (settled < seen_.size() &&
         (!seen_[settled].changed_at || now - *seen_[settled].changed_at >= kSettle))
    ++settled;

  Step step;
  step.bake_begin = cached_.size();
  std::size_t end = step.bake_begin, total = 0;
  while (end < settled) {
    const std::size_t w = weight(seen_[end].mark);
    if (end > step.bake_begin && total + w > kBatchWeight) break;
    total += w;
    cached_.emplace_back(seen_[end].mark.id, seen_[end].version);
    ++end;
  }
  step.cached = end;
  step.more = end < settled;
  return step;
}

void MarkCachePlan::drop() {
  cached_.clear();
}

}  // namespace zorvik::gui::draw
