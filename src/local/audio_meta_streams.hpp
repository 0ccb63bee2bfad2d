#pragma once
// The byte side of the audio-metadata reader: the read-only TagLib streams it parses through and
// the search for where a file's audio stream begins. Nothing here knows a tag family; every
// position read from a file is clamped, never trusted to stay within `long`.

#include <sys/stat.h>
#include <taglib/tbytevector.h>
#include <taglib/tiostream.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "security/audio_signature.hpp"

namespace tg {

inline std::string_view view_of(const TagLib::ByteVector& bytes) { return {bytes.data(), bytes.size()}; }

inline std::uint8_t byte_at(std::string_view bytes, std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); }

/// `base + offset`, held at the limits of `long` instead of overflowing: offsets come from the
/// file's own size fields, and a damaged one may be near those limits.
long add_offset(long base, long offset);

struct StreamStart {
  AudioType type;
  long offset;  // where the audio stream begins
};

/// The audio type and where its stream begins: past any ID3v2 tags at the start (files tagged twice
/// carry two) and up to max_junk_bytes of junk after them. None when no known stream shows there.
std::optional<StreamStart> locate_stream(TagLib::IOStream& stream);

/// TagLib's stream interface with its writing half doing nothing: every stream here is read-only.
class ReadOnlyIOStream : public TagLib::IOStream {
 public:
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  bool readOnly() const override { return true; }
  void truncate(long) override {}
};

/// A read-only file stream on positioned reads: a seek costs no system call, the length is read
/// once, and the small reads of a tag parser are served from one window. TagLib's own stream
/// pays an lseek for every seek, which is most of the cost of a scan.
/// Only regular files are read; anything else leaves the stream closed (isOpen() false).
class PreadStream final : public ReadOnlyIOStream {
 public:
  /// Opens the file itself (non-blocking, so that a FIFO can never hang a reader).
  explicit PreadStream(const std::filesystem::path& path);
  /// Reads a descriptor it does not own; positioned reads leave its offset alone. `known`, the
  /// descriptor's metadata when the caller has read it already, spares reading it again.
  PreadStream(int borrowed, const std::filesystem::path& path, const struct stat* known = nullptr);
  ~PreadStream() override;
  PreadStream(const PreadStream&) = delete;
  PreadStream& operator=(const PreadStream&) = delete;

  TagLib::FileName name() const override { return path_.c_str(); }
  TagLib::ByteVector readBlock(unsigned long wanted) override;
  bool isOpen() const override { return fd_ >= 0; }
  void seek(long offset, Position p = Beginning) override;
  void clear() override {}
  long tell() const override { return pos_; }
  long length() override { return length_; }

 private:
  static constexpr std::size_t window_capacity = 8192;

  void measure(const struct stat* known = nullptr);
  bool window_holds(std::size_t n) const {
    return pos_ >= window_start_ && static_cast<std::size_t>(pos_ - window_start_) + n <= window_size_;
  }
  std::size_t read_at(long offset, char* into, std::size_t size) const;

  std::string path_;
  bool owned_ = false;
  int fd_ = -1;
  long length_ = 0;
  long pos_ = 0;
  // In the stream itself (which lives on the reader's stack): a heap block of this size per file
  // costs the allocator more than the reads it saves.
  std::array<char, window_capacity> window_;
  std::size_t window_size_ = 0;
  long window_start_ = 0;
};

/// A read-only view of a stream that starts `base` bytes in, so that readers which expect their
/// signature at offset 0 also open a file with junk before its stream. Never seeks before `base`.
class OffsetStream final : public ReadOnlyIOStream {
 public:
  OffsetStream(TagLib::IOStream& inner, long base) : inner_(inner), base_(base) { inner_.seek(base_); }
  TagLib::FileName name() const override { return inner_.name(); }
  TagLib::ByteVector readBlock(unsigned long length) override { return inner_.readBlock(length); }
  bool isOpen() const override { return inner_.isOpen(); }
  void seek(long offset, Position p = Beginning) override;
  void clear() override { inner_.clear(); }
  long tell() const override { return inner_.tell() - base_; }
  long length() override { return inner_.length() - base_; }

 private:
  TagLib::IOStream& inner_;
  long base_;
};

/// A read-only view of a stream in which the bytes from `at` on read as `patch` (a mended tag of
/// the same length as the bytes it stands for); everything else reads from the stream beneath.
class OverlayStream final : public ReadOnlyIOStream {
 public:
  OverlayStream(TagLib::IOStream& inner, long at, std::string patch)
      : inner_(inner), at_(at), patch_(std::move(patch)) {}
  TagLib::FileName name() const override { return inner_.name(); }
  TagLib::ByteVector readBlock(unsigned long length) override;
  bool isOpen() const override { return inner_.isOpen(); }
  void seek(long offset, Position p = Beginning) override { inner_.seek(offset, p); }
  void clear() override { inner_.clear(); }
  long tell() const override { return inner_.tell(); }
  long length() override { return inner_.length(); }

 private:
  TagLib::IOStream& inner_;
  long at_;
  std::string patch_;
};

}  // namespace tg
