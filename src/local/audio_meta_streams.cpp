/*
 * Supplies the bytes the tag parsers read and finds where the audio itself begins. locate_stream
 * hops over leading tags, then searches a bounded window of junk. PreadStream keeps its own
 * position and fetches by absolute offset; one that fails to open or to measure stays closed and
 * reads as empty. OffsetStream and OverlayStream hold no position of their own: both move and read
 * the stream beneath, so stacked views share one position.
 */
#include "local/audio_meta_streams.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "local/audio_meta.hpp"

namespace tg {

std::optional<StreamStart> locate_stream(TagLib::IOStream& stream) {
  const long length = stream.length();
  long pos = 0;
  while (pos < length) {
    stream.seek(pos);
    // The signatures sit in the first 36 bytes: a stream right after the tags (nearly every file)
    // needs no look further.
    const TagLib::ByteVector head = stream.readBlock(64);
    if (const auto size = leading_id3v2_size(view_of(head))) {
      pos += static_cast<long>(*size);
      continue;
    }
    if (const auto type = detect_audio_type(view_of(head))) return StreamStart{*type, pos};
    break;
  }
  // A tag size taken from the file can carry pos to the end or past it, which leaves nothing to
  // search.
  if (pos >= length) return std::nullopt;
  stream.seek(pos);
  const TagLib::ByteVector window = stream.readBlock(max_junk_bytes + 64);
  const std::string_view bytes = view_of(window);
  for (std::size_t skip = 0; skip <= max_junk_bytes && skip < bytes.size(); ++skip) {
    // Offset 0 gets the same check as above, now with a longer window; later offsets go through a
    // check of their own.
    if (auto type = skip > 0 ? detect_audio_type_past_start(bytes.substr(skip)) : detect_audio_type(bytes))
      return StreamStart{*type, pos + static_cast<long>(skip)};
  }
  return std::nullopt;
}

long add_offset(long base, long offset) {
  long sum = 0;
  if (!__builtin_add_overflow(base, offset, &sum)) return sum;
  // Overflow needs both operands of one sign, so the sign of offset tells which limit was crossed:
  // the highest long plus 10 stays the highest long.
  return offset > 0 ? std::numeric_limits<long>::max() : std::numeric_limits<long>::min();
}

// ---------------------------------------------------------------- PreadStream

PreadStream::PreadStream(const std::filesystem::path& path) : path_(path.native()), owned_(true) {
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  measure();
}

PreadStream::PreadStream(int borrowed, const std::filesystem::path& path, const struct stat* known)
    : path_(path.native()), fd_(borrowed) {
  measure(known);
}

PreadStream::~PreadStream() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

TagLib::ByteVector PreadStream::readBlock(unsigned long wanted) {
  if (fd_ < 0 || pos_ >= length_) return {};
  const auto length =
      static_cast<std::size_t>(std::min<unsigned long>(wanted, static_cast<unsigned long>(length_ - pos_)));
  if (length <= window_capacity && !window_holds(length)) {
    window_size_ = read_at(pos_, window_.data(), std::min(window_capacity, static_cast<std::size_t>(length_ - pos_)));
    window_start_ = pos_;
  }
  // Asked again after the refill, since a file that shrank after measure() can fill less than
  // expected. The direct read then cuts the vector to the bytes it got.
  const bool windowed = window_holds(length);
  // One vector built in place and returned as is: TagLib's own copy of it is not free.
  TagLib::ByteVector out = windowed ? TagLib::ByteVector(window_.data() + (pos_ - window_start_), static_cast<unsigned>(length))
                                    : TagLib::ByteVector(static_cast<unsigned>(length));
  if (!windowed) out.resize(static_cast<unsigned>(read_at(pos_, out.data(), length)));
  pos_ += static_cast<long>(out.size());
  return out;
}

void PreadStream::seek(long offset, Position p) {
  const long base = p == Beginning ? 0 : p == Current ? pos_ : length_;
  pos_ = std::max(0L, add_offset(base, offset));
}

void PreadStream::measure(const struct stat* known) {
  struct stat st {};
  if (known != nullptr) st = *known;
  if (fd_ >= 0 && ((known == nullptr && ::fstat(fd_, &st) != 0) || !S_ISREG(st.st_mode))) {
    // A borrowed descriptor is only forgotten here; closing it would pull it from under its owner.
    if (owned_) ::close(fd_);
    fd_ = -1;
  }
  if (fd_ >= 0) length_ = static_cast<long>(st.st_size);
}

std::size_t PreadStream::read_at(long offset, char* into, std::size_t size) const {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd_, into + done, size - done, offset + static_cast<long>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

// ---------------------------------------------------------------- OffsetStream

void OffsetStream::seek(long offset, Position p) {
  if (p == Beginning) inner_.seek(add_offset(base_, std::max(offset, 0L)), Beginning);
  else inner_.seek(offset, p);
  // A relative seek can land before base_, as with -500 from the end of a 300-byte stream, and is
  // pulled back to it.
  if (inner_.tell() < base_) inner_.seek(base_, Beginning);
}

// ---------------------------------------------------------------- OverlayStream

TagLib::ByteVector OverlayStream::readBlock(unsigned long length) {
  const long from = inner_.tell();
  TagLib::ByteVector out = inner_.readBlock(length);
  const long patch_end = add_offset(at_, static_cast<long>(patch_.size()));
  const long read_end = add_offset(from, static_cast<long>(out.size()));
  // A read of 64 bytes at 80 against a 100-byte patch at 0 overlaps from 80 to 100, so patch bytes
  // 80 to 99 replace the first 20 of out.
  const long lo = std::max(from, at_), hi = std::min(read_end, patch_end);
  if (lo < hi)
    std::copy(patch_.data() + (lo - at_), patch_.data() + (hi - at_), out.data() + (lo - from));
  return out;
}

}  // namespace tg
