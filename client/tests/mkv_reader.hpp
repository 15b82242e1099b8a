// A small Matroska reader for tests: enough EBML to list what a recording file holds, written
// apart from the writer so that it checks the layout rather than repeating it.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace zk::client::record::testing {

inline std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Element {
  std::uint32_t id = 0;
  std::uint64_t offset = 0;  // of its ID
  std::uint64_t data = 0;    // of its body
  std::uint64_t size = 0;    // of its body; kUnknown for the all-ones value
  static constexpr std::uint64_t kUnknown = ~std::uint64_t{0};
  std::uint64_t end() const { return data + size; }
};

// The element at `at`, or none when the bytes end inside its head.
inline std::optional<Element> element_at(const std::vector<std::uint8_t>& b, std::uint64_t at) {
  if (at >= b.size()) return std::nullopt;
  Element e;
  e.offset = at;
  const std::uint8_t first = b[at];
  int id_length = first >= 0x80 ? 1 : first >= 0x40 ? 2 : first >= 0x20 ? 3 : first >= 0x10 ? 4 : 0;
  if (id_length == 0 || at + id_length > b.size()) return std::nullopt;
  for (int i = 0; i < id_length; ++i)
    e.id = (e.id << 8) | b[at + i];
  at += id_length;
  if (at >= b.size()) return std::nullopt;
  int n = 1;
  while (n <= 8 && !(b[at] & (0x80 >> (n - 1))))
    ++n;
  if (n > 8 || at + n > b.size()) return std::nullopt;
  std::uint64_t size = b[at] & (0xFF >> n);
  bool all_ones = size == (0xFFu >> n);
  for (int i = 1; i < n; ++i) {
    size = (size << 8) | b[at + i];
    all_ones = all_ones && b[at + i] == 0xFF;
  }
  e.data = at + n;
  e.size = all_ones ? Element::kUnknown : size;
  return e;
}

// The complete elements between `from` and `to` (an element cut off by the end is left out).
inline std::vector<Element> children(const std::vector<std::uint8_t>& b, std::uint64_t from,
                                     std::uint64_t to) {
  std::vector<Element> out;
  std::uint64_t at = from;
  while (at < to) {
    auto e = element_at(b, at);
    if (!e || e->size == Element::kUnknown || e->end() > to) break;
    out.push_back(*e);
    at = e->end();
  }
  return out;
}

inline std::uint64_t uint_value(const std::vector<std::uint8_t>& b, const Element& e) {
  std::uint64_t v = 0;
  for (std::uint64_t i = 0; i < e.size; ++i)
    v = (v << 8) | b[e.data + i];
  return v;
}

struct BlockInfo {
  std::uint8_t track = 0;
  std::int64_t time = 0;  // absolute, ms
  bool key = false;
  std::uint64_t size = 0;  // payload bytes
};

struct ClusterInfo {
  std::uint64_t position = 0;  // from the segment data
  std::uint64_t time = 0;
  std::vector<BlockInfo> blocks;
};

struct MkvLayout {
  std::uint64_t segment_data = 0;
  std::uint64_t segment_size = 0;  // kUnknown while unfinished
  std::vector<Element> top;        // complete elements inside the segment
  std::vector<ClusterInfo> clusters;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> cues;  // time, cluster position
  std::vector<std::uint32_t> seeks;                           // SeekIDs in order
  std::optional<double> duration;
};

inline MkvLayout read_layout(const std::vector<std::uint8_t>& b) {
  MkvLayout m;
  auto ebml = element_at(b, 0);
  if (!ebml) return m;
  auto segment = element_at(b, ebml->end());
  if (!segment || segment->id != 0x18538067) return m;
  m.segment_data = segment->data;
  m.segment_size = segment->size;
  const std::uint64_t end = segment->size == Element::kUnknown ? b.size() : segment->end();
  m.top = children(b, segment->data, end);
  for (const Element& e : m.top) {
    if (e.id == 0x1F43B675) {
      ClusterInfo c;
      c.position = e.offset - m.segment_data;
      for (const Element& child : children(b, e.data, e.end())) {
        if (child.id == 0xE7) c.time = uint_value(b, child);
        if (child.id == 0xA3) {
          BlockInfo block;
          block.track = b[child.data] & 0x7F;
          const auto rel = static_cast<std::int16_t>((b[child.data + 1] << 8) | b[child.data + 2]);
          block.time = static_cast<std::int64_t>(c.time) + rel;
          block.key = (b[child.data + 3] & 0x80) != 0;
          block.size = child.size - 4;
          c.blocks.push_back(block);
        }
      }
      m.clusters.push_back(c);
    } else if (e.id == 0x1C53BB6B) {
      for (const Element& point : children(b, e.data, e.end())) {
        std::uint64_t time = 0, position = 0;
        for (const Element& p : children(b, point.data, point.end())) {
          if (p.id == 0xB3) time = uint_value(b, p);
          if (p.id == 0xB7) {
            for (const Element& q : children(b, p.data, p.end()))
              if (q.id == 0xF1) position = uint_value(b, q);
          }
        }
        m.cues.emplace_back(time, position);
      }
    } else if (e.id == 0x114D9B74) {
      for (const Element& seek : children(b, e.data, e.end())) {
        for (const Element& s : children(b, seek.data, seek.end()))
          if (s.id == 0x53AB) m.seeks.push_back(static_cast<std::uint32_t>(uint_value(b, s)));
      }
    } else if (e.id == 0x1549A966) {
      for (const Element& i : children(b, e.data, e.end())) {
        if (i.id == 0x4489 && i.size == 8) {
          std::uint64_t bits = uint_value(b, i);
          double d;
          std::memcpy(&d, &bits, 8);
          m.duration = d;
        }
      }
    }
  }
  return m;
}

}  // namespace zk::client::record::testing
