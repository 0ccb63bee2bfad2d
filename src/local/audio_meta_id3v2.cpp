#include "local/audio_meta_id3v2.hpp"

#include <taglib/id3v2synchdata.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "local/audio_meta_streams.hpp"

namespace tg {

namespace {

constexpr std::size_t tag_header_size = 10;

std::uint32_t big_endian(std::string_view b, std::size_t at, std::size_t n) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < n; ++i) value = (value << 8) | byte_at(b, at + i);
  return value;
}

/// A syncsafe size, or a plain one where a byte has its top bit set (as TagLib reads both).
std::uint32_t syncsafe_or_plain(std::string_view b, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    if (byte_at(b, at + i) & 0x80) return big_endian(b, at, 4);
    value = (value << 7) | byte_at(b, at + i);
  }
  return value;
}

bool is_frame_id(std::string_view id, std::size_t length) {
  return id.size() >= length &&
         std::all_of(id.begin(), id.begin() + static_cast<long>(length),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

/// The tag's body: read from the stream as the walk goes (a tag is mostly one or two large
/// pictures that the walk steps over), or held whole once its unsynchronisation was undone.
class Body {
 public:
  Body(TagLib::IOStream& stream, long start, std::size_t size) : stream_(&stream), start_(start), size_(size) {}
  explicit Body(std::string decoded) : held_(std::move(decoded)), size_(held_.size()) {}

  std::size_t size() const { return size_; }
  std::string bytes(std::size_t pos, std::size_t n) const {
    if (pos >= size_) return {};
    n = std::min(n, size_ - pos);
    if (stream_ == nullptr) return held_.substr(pos, n);
    stream_->seek(add_offset(start_, static_cast<long>(pos)));
    const TagLib::ByteVector got = stream_->readBlock(static_cast<unsigned long>(n));
    return std::string(view_of(got));
  }

 private:
  TagLib::IOStream* stream_ = nullptr;
  long start_ = 0;
  std::string held_;
  std::size_t size_;
};

struct Span {
  std::size_t from, length;
};

/// TagLib's frame walk over the body, with one difference: an empty frame is stepped over instead
/// of ending the tag. Gives the spans to keep, in order; none when no frame was stepped over.
std::optional<std::vector<Span>> frames_to_keep(const Body& body, unsigned version, std::uint8_t flags) {
  const std::size_t frame_header = version < 3 ? 6 : 10;
  const std::size_t id_length = version < 3 ? 3 : 4;
  std::size_t pos = 0;
  std::size_t end = body.size();
  if (flags & 0x40) {  // extended header, stepped over whole
    const std::string size = body.bytes(0, 4);
    if (size.size() < 4) return std::nullopt;
    const std::uint32_t extended = syncsafe_or_plain(size, 0);
    if (extended <= body.size()) pos = extended;
  }
  if ((flags & 0x10) && end >= 10) end -= 10;  // footer
  if (end < tag_header_size) return std::nullopt;

  std::vector<Span> keep{{0, pos}};
  bool stepped_over = false;
  while (pos < end - tag_header_size) {
    const std::string header = body.bytes(pos, frame_header);
    if (header.size() < frame_header || header[0] == '\0') break;  // padding
    if (!is_frame_id(header, id_length)) break;
    std::uint64_t size = version < 3   ? big_endian(header, 3, 3)
                         : version < 4 ? big_endian(header, 4, 4)
                                       : syncsafe_or_plain(header, 4);
    if (version >= 4 && size > 127 && !is_frame_id(body.bytes(pos + frame_header + size, 4), 4)) {
      // Some taggers write plain sizes in a 2.4 tag: taken when they lead to the next frame.
      const std::uint32_t plain = big_endian(header, 4, 4);
      if (is_frame_id(body.bytes(pos + frame_header + plain, 4), 4)) size = plain;
    }
    const bool length_indicator = version >= 4 && (byte_at(header, 9) & 0x01) != 0;
    if (size > body.size() - pos) break;  // cut short: TagLib stops here as well
    if (size <= (length_indicator ? 4u : 0u)) {
      stepped_over = true;
    } else {
      keep.push_back({pos, frame_header + static_cast<std::size_t>(size)});
    }
    pos += frame_header + static_cast<std::size_t>(size);
  }
  if (!stepped_over) return std::nullopt;
  keep.push_back({pos, body.size() - std::min(pos, body.size())});
  return keep;
}

}  // namespace

std::optional<std::string> mended_id3v2_tag(TagLib::IOStream& stream, long offset) {
  stream.seek(offset);
  const TagLib::ByteVector head_bytes = stream.readBlock(tag_header_size);
  std::string header(view_of(head_bytes));
  const auto whole = leading_id3v2_size(header);
  if (!whole) return std::nullopt;
  const unsigned version = byte_at(header, 3);
  const std::uint8_t flags = byte_at(header, 5);
  if (version < 2 || version > 4) return std::nullopt;

  // The body as far as the file holds it; the footer is not part of it.
  const std::size_t declared = *whole - tag_header_size - ((flags & 0x10) ? 10 : 0);
  const long available = std::max(0L, stream.length() - add_offset(offset, tag_header_size));
  const std::size_t raw_size = std::min(declared, static_cast<std::size_t>(available));
  const long body_start = add_offset(offset, tag_header_size);

  // A 2.2 or 2.3 tag unsynchronised as a whole is walked once decoded; the mended copy is written
  // decoded, its flag cleared.
  const bool unsynchronised = (flags & 0x80) != 0 && version <= 3;
  std::optional<Body> body;
  if (unsynchronised) {
    stream.seek(body_start);
    const TagLib::ByteVector raw = stream.readBlock(static_cast<unsigned long>(raw_size));
    body.emplace(std::string(view_of(TagLib::ID3v2::SynchData::decode(raw))));
  } else {
    body.emplace(stream, body_start, raw_size);
  }

  const auto keep = frames_to_keep(*body, version, flags);
  if (!keep) return std::nullopt;
  if (unsynchronised) header[5] = static_cast<char>(flags & ~0x80);
  std::string out = std::move(header);
  out.reserve(tag_header_size + raw_size);
  for (const Span& span : *keep) out += body->bytes(span.from, span.length);
  out.resize(tag_header_size + raw_size, '\0');  // padding in place of what was left out
  return out;
}

}  // namespace tg
