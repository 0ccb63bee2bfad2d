#include "local/audio_meta.hpp"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1genres.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/tdebuglistener.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <mutex>

#include "core/text.hpp"
#include "security/audio_signature.hpp"
#include "security/path_guard.hpp"

namespace tg {

namespace {

// ---------------------------------------------------------------- type from content

bool starts_with_at(std::string_view bytes, std::size_t offset, std::string_view magic) {
  return bytes.size() >= offset + magic.size() && bytes.substr(offset, magic.size()) == magic;
}

std::uint8_t byte_at(std::string_view bytes, std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); }

std::string_view view_of(const TagLib::ByteVector& bytes) { return {bytes.data(), bytes.size()}; }

struct StreamStart {
  AudioType type;
  long offset;  // where the audio stream begins
};

/// Size of the ID3v2 tag at the start of `head` (header, body and footer), or none.
std::optional<long> id3v2_tag_size(std::string_view head) {
  if (head.size() < 10 || !starts_with_at(head, 0, "ID3")) return std::nullopt;
  long size = 0;
  for (std::size_t i = 6; i < 10; ++i) {
    if (byte_at(head, i) & 0x80) return std::nullopt;  // not a syncsafe size: no tag
    size = (size << 7) | byte_at(head, i);
  }
  const bool footer = (byte_at(head, 5) & 0x10) != 0;
  return 10 + size + (footer ? 10 : 0);
}

std::optional<StreamStart> locate_stream(TagLib::IOStream& stream) {
  const long length = stream.length();
  long pos = 0;
  // Files tagged twice carry two ID3v2 tags one after the other.
  while (pos < length) {
    stream.seek(pos);
    auto size = id3v2_tag_size(view_of(stream.readBlock(10)));
    if (!size) break;
    pos += *size;
  }
  if (pos >= length) return std::nullopt;
  stream.seek(pos);
  const TagLib::ByteVector window = stream.readBlock(max_junk_bytes + 64);
  const std::string_view bytes = view_of(window);
  for (std::size_t skip = 0; skip <= max_junk_bytes && skip < bytes.size(); ++skip) {
    if (auto type = skip > 0 ? detect_audio_type_past_start(bytes.substr(skip)) : detect_audio_type(bytes))
      return StreamStart{*type, pos + static_cast<long>(skip)};
  }
  return std::nullopt;
}

/// Offsets come from the file's own size fields through TagLib: a damaged one may be near the
/// limits of `long`, so positions are added without overflowing.
long add_offset(long base, long offset) {
  long sum = 0;
  if (!__builtin_add_overflow(base, offset, &sum)) return sum;
  return offset > 0 ? std::numeric_limits<long>::max() : std::numeric_limits<long>::min();
}

/// A read-only file stream on positioned reads: a seek costs no system call, the length is read
/// once, and the small reads of a tag parser are served from one window. TagLib's own stream
/// pays an lseek for every seek, which is most of the cost of a scan.
class PreadStream final : public TagLib::IOStream {
 public:
  explicit PreadStream(const std::filesystem::path& path) : path_(path.native()), owned_(true) {
    // Non-blocking so that a FIFO can never hang a reader.
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    measure();
  }
  /// Reads a descriptor it does not own; positioned reads leave its offset alone.
  PreadStream(int borrowed, const std::filesystem::path& path) : path_(path.native()), fd_(borrowed) { measure(); }
  ~PreadStream() override {
    if (owned_ && fd_ >= 0) ::close(fd_);
  }
  PreadStream(const PreadStream&) = delete;
  PreadStream& operator=(const PreadStream&) = delete;

  TagLib::FileName name() const override { return path_.c_str(); }

  TagLib::ByteVector readBlock(unsigned long wanted) override {
    if (fd_ < 0 || pos_ >= length_) return {};
    const auto length =
        static_cast<std::size_t>(std::min<unsigned long>(wanted, static_cast<unsigned long>(length_ - pos_)));
    if (length <= window_capacity && !window_holds(length)) {
      window_size_ = read_at(pos_, window_.get(), std::min(window_capacity, static_cast<std::size_t>(length_ - pos_)));
      window_start_ = pos_;
    }
    TagLib::ByteVector out;
    if (window_holds(length)) {
      out.setData(window_.get() + (pos_ - window_start_), static_cast<unsigned>(length));
    } else {
      out.resize(static_cast<unsigned>(length));
      out.resize(static_cast<unsigned>(read_at(pos_, out.data(), length)));
    }
    pos_ += static_cast<long>(out.size());
    return out;
  }

  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return fd_ >= 0; }
  void seek(long offset, Position p = Beginning) override {
    const long base = p == Beginning ? 0 : p == Current ? pos_ : length_;
    pos_ = std::max(0L, add_offset(base, offset));
  }
  void clear() override {}
  long tell() const override { return pos_; }
  long length() override { return length_; }
  void truncate(long) override {}

 private:
  static constexpr std::size_t window_capacity = 8192;

  /// Only regular files are read: anything else leaves the stream closed.
  void measure() {
    struct stat st {};
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
      if (owned_) ::close(fd_);
      fd_ = -1;
    }
    if (fd_ >= 0) length_ = static_cast<long>(st.st_size);
  }

  bool window_holds(std::size_t n) const {
    return pos_ >= window_start_ && static_cast<std::size_t>(pos_ - window_start_) + n <= window_size_;
  }

  std::size_t read_at(long offset, char* into, std::size_t size) const {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t got = ::pread(fd_, into + done, size - done, offset + static_cast<long>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    return done;
  }

  std::string path_;
  bool owned_ = false;
  int fd_ = -1;
  long length_ = 0;
  long pos_ = 0;
  std::unique_ptr<char[]> window_ = std::make_unique_for_overwrite<char[]>(window_capacity);
  std::size_t window_size_ = 0;
  long window_start_ = 0;
};

/// A read-only view of a stream that starts `base` bytes in, so that readers which expect their
/// signature at offset 0 also open a file with junk before its stream.
class OffsetStream final : public TagLib::IOStream {
 public:
  OffsetStream(TagLib::IOStream& inner, long base) : inner_(inner), base_(base) { inner_.seek(base_); }
  TagLib::FileName name() const override { return inner_.name(); }
  TagLib::ByteVector readBlock(unsigned long length) override { return inner_.readBlock(length); }
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return inner_.isOpen(); }
  void seek(long offset, Position p = Beginning) override {
    if (p == Beginning) inner_.seek(add_offset(base_, std::max(offset, 0L)), Beginning);
    else inner_.seek(offset, p);
    if (inner_.tell() < base_) inner_.seek(base_, Beginning);
  }
  void clear() override { inner_.clear(); }
  long tell() const override { return inner_.tell() - base_; }
  long length() override { return inner_.length() - base_; }
  void truncate(long) override {}

 private:
  TagLib::IOStream& inner_;
  long base_;
};

// ---------------------------------------------------------------- tag items

/// Each family's own key for each generic item, in TagItem order; null where it has none.
struct FamilyKeys {
  TagFamily family;
  std::array<const char*, tag_item_count> keys;
};

constexpr FamilyKeys family_keys[] = {
    {TagFamily::id3v2, {"TIT2", "TPE1", "TPE2", "TALB", "TDRC", nullptr, "TCON", "TKEY", nullptr}},
    {TagFamily::vorbis_comment,
     {"TITLE", "ARTIST", "ALBUMARTIST", "ALBUM", "DATE", "YEAR", "GENRE", "INITIALKEY", "BPM"}},
    {TagFamily::ape, {"Title", "Artist", "Album Artist", "Album", nullptr, "Year", "Genre", nullptr, nullptr}},
    // MP4 atom names carry the byte A9 ("©") as Latin-1.
    {TagFamily::mp4_ilst,
     {"\251nam", "\251ART", "aART", "\251alb", "\251day", nullptr, "\251gen", "----:com.apple.iTunes:initialkey",
      "----:com.apple.iTunes:BPM"}},
    {TagFamily::riff_info, {"INAM", "IART", nullptr, "IPRD", "ICRD", nullptr, "IGNR", nullptr, nullptr}},
};

const std::array<const char*, tag_item_count>& keys_of(TagFamily family) {
  for (const auto& row : family_keys)
    if (row.family == family) return row.keys;
  static constexpr std::array<const char*, tag_item_count> none{};
  return none;
}

std::string utf8(const TagLib::String& text) {
  std::string out = text.to8Bit(true);
  if (!is_valid_utf8(out)) out = to_valid_utf8(out);
  return out;
}

/// Fills each item of `tag` with lookup(native key) for the keys its family has.
template <class Lookup>
void fill_items(AudioTag& tag, Lookup lookup) {
  const auto& keys = keys_of(tag.family);
  for (std::size_t i = 0; i < tag_item_count; ++i)
    if (keys[i] != nullptr) tag.items[i] = lookup(keys[i]);
}

struct MimeType {
  std::string_view text;
  PictureType type;
};
constexpr MimeType declared_mime_types[] = {
    {"image/png", PictureType::png}, {"image/jpeg", PictureType::jpeg}, {"image/jpg", PictureType::jpeg},
    {"image/tiff", PictureType::tiff}, {"image/bmp", PictureType::bmp}, {"image/gif", PictureType::gif},
};

PictureType picture_type_of_mime(const TagLib::String& mime) {
  const std::string text = ascii_lower(trim_white_space(mime.to8Bit(true)));
  if (text.empty()) return PictureType::none;
  for (const auto& row : declared_mime_types)
    if (row.text == text) return row.type;
  return PictureType::other;
}

std::string bytes_of(const TagLib::ByteVector& data) { return {data.data(), data.size()}; }

/// A text field of ID3v2: its first value; a TCON value that is a number names an ID3v1 genre.
std::string id3v2_text(const TagLib::ID3v2::Frame& frame, bool is_genre) {
  const auto* text_frame = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(&frame);
  if (text_frame == nullptr) return utf8(frame.toString());
  for (const auto& field : text_frame->fieldList()) {
    if (field.isEmpty()) continue;
    if (is_genre) {
      bool number = false;
      const int index = field.toInt(&number);
      if (number && index >= 0 && index <= 255) {
        const TagLib::String name = TagLib::ID3v1::genre(index);
        if (!name.isEmpty()) return utf8(name);
      }
    }
    return utf8(field);
  }
  return {};
}

AudioTag read_id3v2(const TagLib::ID3v2::Tag& source, bool pictures) {
  AudioTag tag{TagFamily::id3v2, {}, {}};
  const auto& frames = source.frameListMap();
  fill_items(tag, [&](const char* key) -> std::optional<std::string> {
    auto it = frames.find(key);
    if (it == frames.end() || it->second.isEmpty()) return std::nullopt;
    return id3v2_text(*it->second.front(), std::string_view(key) == "TCON");
  });
  if (pictures) {
    if (auto it = frames.find("APIC"); it != frames.end()) {
      for (const auto* frame : it->second) {
        const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (picture == nullptr) continue;
        tag.pictures.push_back({picture_type_of_mime(picture->mimeType()), bytes_of(picture->picture())});
      }
    }
  }
  return tag;
}

AudioTag read_id3v1(const TagLib::ID3v1::Tag& source) {
  // ID3v1 fields are fixed-width: an empty one is an absent one.
  AudioTag tag{TagFamily::id3v1, {}, {}};
  auto text = [](const TagLib::String& value) -> std::optional<std::string> {
    if (value.isEmpty()) return std::nullopt;
    return utf8(value);
  };
  tag.item(TagItem::track_title) = text(source.title());
  tag.item(TagItem::track_artist) = text(source.artist());
  tag.item(TagItem::album_title) = text(source.album());
  if (source.year() != 0) tag.item(TagItem::year) = std::to_string(source.year());
  tag.item(TagItem::genre) = text(source.genre());
  return tag;
}

void add_flac_pictures(AudioTag& tag, const TagLib::List<TagLib::FLAC::Picture*>& list) {
  for (const auto* picture : list)
    tag.pictures.push_back({picture_type_of_mime(picture->mimeType()), bytes_of(picture->data())});
}

AudioTag read_xiph(TagLib::Ogg::XiphComment& source, bool pictures) {
  AudioTag tag{TagFamily::vorbis_comment, {}, {}};
  const auto& fields = source.fieldListMap();
  fill_items(tag, [&](const char* key) -> std::optional<std::string> {
    auto it = fields.find(key);
    if (it == fields.end()) return std::nullopt;
    return it->second.isEmpty() ? std::string() : utf8(it->second.front());
  });
  if (pictures) add_flac_pictures(tag, source.pictureList());
  return tag;
}

AudioTag read_ape(const TagLib::APE::Tag& source, bool pictures) {
  AudioTag tag{TagFamily::ape, {}, {}};
  const auto& items = source.itemListMap();
  fill_items(tag, [&](const char* key) -> std::optional<std::string> {
    // APE keys are case-insensitive; the reader keeps them upper-cased.
    auto it = items.find(TagLib::String(key).upper());
    if (it == items.end() || it->second.type() != TagLib::APE::Item::Text) return std::nullopt;
    const TagLib::StringList values = it->second.values();
    return values.isEmpty() ? std::string() : utf8(values.front());
  });
  if (pictures) {
    for (const auto& [key, item] : items) {
      if (item.type() != TagLib::APE::Item::Binary || !key.startsWith("COVER ART")) continue;
      // The value is a file name, a zero byte, then the picture.
      const TagLib::ByteVector data = item.binaryData();
      const int zero = data.find('\0');
      if (zero < 0) continue;
      tag.pictures.push_back({PictureType::none, bytes_of(data.mid(static_cast<unsigned>(zero) + 1))});
    }
  }
  return tag;
}

PictureType picture_type_of_cover(TagLib::MP4::CoverArt::Format format) {
  switch (format) {
    case TagLib::MP4::CoverArt::PNG: return PictureType::png;
    case TagLib::MP4::CoverArt::JPEG: return PictureType::jpeg;
    case TagLib::MP4::CoverArt::BMP: return PictureType::bmp;
    case TagLib::MP4::CoverArt::GIF: return PictureType::gif;
    case TagLib::MP4::CoverArt::Unknown: return PictureType::none;
  }
  return PictureType::other;
}

AudioTag read_mp4(const TagLib::MP4::Tag& source, bool pictures) {
  AudioTag tag{TagFamily::mp4_ilst, {}, {}};
  const auto& items = source.itemMap();
  fill_items(tag, [&](const char* key) -> std::optional<std::string> {
    auto it = items.find(TagLib::String(key, TagLib::String::Latin1));
    if (it == items.end()) return std::nullopt;
    const TagLib::StringList texts = it->second.toStringList();
    if (!texts.isEmpty()) return utf8(texts.front());
    // Free-form atoms written without the text type come back as raw bytes.
    const TagLib::ByteVectorList raw = it->second.toByteVectorList();
    if (!raw.isEmpty()) return to_valid_utf8(view_of(raw.front()));
    return std::string();
  });
  if (pictures) {
    if (auto it = items.find("covr"); it != items.end()) {
      for (const auto& cover : it->second.toCoverArtList())
        tag.pictures.push_back({picture_type_of_cover(cover.format()), bytes_of(cover.data())});
    }
  }
  return tag;
}

AudioTag read_info(const TagLib::RIFF::Info::Tag& source) {
  AudioTag tag{TagFamily::riff_info, {}, {}};
  const auto fields = source.fieldListMap();
  fill_items(tag, [&](const char* key) -> std::optional<std::string> {
    auto it = fields.find(key);
    if (it == fields.end()) return std::nullopt;
    return utf8(it->second);
  });
  return tag;
}

// ---------------------------------------------------------------- audio properties

std::optional<std::uint32_t> positive_kbps(std::uint64_t value) {
  if (value == 0) return std::nullopt;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, UINT32_MAX));
}

/// ADTS streams have no header of their own: the first frames give the rate, and the stream's
/// length gives the duration.
std::optional<AudioProperties> read_adts_properties(TagLib::IOStream& stream, long start) {
  static constexpr std::uint32_t sample_rates[] = {96000, 88200, 64000, 48000, 44100, 32000,
                                                   24000, 22050, 16000, 12000, 11025, 8000};
  const long length = stream.length();
  long pos = start;
  std::uint64_t frames = 0, bytes = 0, samples = 0;
  std::uint32_t sample_rate = 0;
  while (frames < 512 && pos + 7 <= length) {
    stream.seek(pos);
    const TagLib::ByteVector header = stream.readBlock(7);
    const std::string_view h = view_of(header);
    if (h.size() < 7 || byte_at(h, 0) != 0xFF || (byte_at(h, 1) & 0xF6) != 0xF0) break;
    const unsigned index = (byte_at(h, 2) >> 2) & 0x0F;
    const long frame_length = ((byte_at(h, 3) & 0x03) << 11) | (byte_at(h, 4) << 3) | (byte_at(h, 5) >> 5);
    if (index >= 12 || frame_length < 7) break;
    if (sample_rate == 0) sample_rate = sample_rates[index];
    ++frames;
    bytes += static_cast<std::uint64_t>(frame_length);
    samples += 1024u * ((byte_at(h, 6) & 0x03) + 1u);
    pos += frame_length;
  }
  if (frames == 0 || sample_rate == 0) return std::nullopt;
  // Past the frames read, assume the stream goes on at the same rate.
  const std::uint64_t stream_bytes = pos >= length ? bytes : static_cast<std::uint64_t>(length - start);
  const double seconds = static_cast<double>(samples) * static_cast<double>(stream_bytes) /
                         static_cast<double>(bytes) / sample_rate;
  AudioProperties props;
  props.duration_ms = static_cast<std::uint64_t>(seconds * 1000.0);
  if (seconds > 0)
    props.audio_bitrate_kbps = positive_kbps(static_cast<std::uint64_t>(stream_bytes * 8 / seconds / 1000.0));
  return props;
}

AudioProperties properties_of(const TagLib::AudioProperties& source) {
  AudioProperties props;
  props.duration_ms = static_cast<std::uint64_t>(std::max(source.lengthInMilliseconds(), 0));
  props.audio_bitrate_kbps = positive_kbps(static_cast<std::uint64_t>(std::max(source.bitrate(), 0)));
  return props;
}

// ---------------------------------------------------------------- one reader per type

struct OpenedFile {
  std::unique_ptr<TagLib::File> file;
  std::vector<AudioTag> tags;
};

// A damaged file can report a tag and still hold none (TagLib stops building its tags where the
// file stops making sense): every tag pointer is checked before use.
template <class Tag, class Read>
void add_tag(OpenedFile& out, bool present, Tag* tag, Read read) {
  if (present && tag != nullptr) out.tags.push_back(read(*tag));
}

template <class F>
void add_ape_and_id3v1(OpenedFile& out, F& file, bool pictures) {
  add_tag(out, file.hasAPETag(), file.APETag(), [&](const auto& t) { return read_ape(t, pictures); });
  add_tag(out, file.hasID3v1Tag(), file.ID3v1Tag(), [](const auto& t) { return read_id3v1(t); });
}

template <class F>
void add_id3v2(OpenedFile& out, bool present, F* tag, bool pictures) {
  add_tag(out, present, tag, [&](const auto& t) { return read_id3v2(t, pictures); });
}

void read_tags(OpenedFile& out, AudioType type, TagLib::File& opened, bool pics) {
  switch (type) {
    case AudioType::mpeg:
    case AudioType::aac: {
      auto& file = static_cast<TagLib::MPEG::File&>(opened);
      add_id3v2(out, file.hasID3v2Tag(), file.ID3v2Tag(), pics);
      add_ape_and_id3v1(out, file, pics);
      break;
    }
    case AudioType::flac: {
      auto& file = static_cast<TagLib::FLAC::File&>(opened);
      // Picture blocks belong with the Vorbis comment, the format's own tag.
      const auto blocks = file.pictureList();
      TagLib::Ogg::XiphComment* comment = file.hasXiphComment() ? file.xiphComment() : nullptr;
      if (comment != nullptr || !blocks.isEmpty()) {
        AudioTag tag = comment != nullptr ? read_xiph(*comment, false) : AudioTag{TagFamily::vorbis_comment, {}, {}};
        if (pics) {
          add_flac_pictures(tag, blocks);
          if (comment != nullptr) add_flac_pictures(tag, comment->pictureList());
        }
        out.tags.push_back(std::move(tag));
      }
      add_id3v2(out, file.hasID3v2Tag(), file.ID3v2Tag(), pics);
      add_tag(out, file.hasID3v1Tag(), file.ID3v1Tag(), [](const auto& t) { return read_id3v1(t); });
      break;
    }
    case AudioType::vorbis:
    case AudioType::opus:
    case AudioType::speex: {
      // Each Ogg reader owns a Xiph comment of its own type; tag() may be null on a damaged stream.
      auto* comment = dynamic_cast<TagLib::Ogg::XiphComment*>(opened.tag());
      add_tag(out, true, comment, [&](auto& t) { return read_xiph(t, pics); });
      break;
    }
    case AudioType::mp4: {
      auto& file = static_cast<TagLib::MP4::File&>(opened);
      add_tag(out, file.hasMP4Tag(), file.tag(), [&](const auto& t) { return read_mp4(t, pics); });
      break;
    }
    case AudioType::wav: {
      auto& file = static_cast<TagLib::RIFF::WAV::File&>(opened);
      add_id3v2(out, file.hasID3v2Tag(), file.ID3v2Tag(), pics);
      add_tag(out, file.hasInfoTag(), file.InfoTag(), [](const auto& t) { return read_info(t); });
      break;
    }
    case AudioType::aiff: {
      auto& file = static_cast<TagLib::RIFF::AIFF::File&>(opened);
      add_id3v2(out, file.hasID3v2Tag(), file.tag(), pics);
      break;
    }
    case AudioType::ape: add_ape_and_id3v1(out, static_cast<TagLib::APE::File&>(opened), pics); break;
    case AudioType::wavpack: add_ape_and_id3v1(out, static_cast<TagLib::WavPack::File&>(opened), pics); break;
    case AudioType::mpc: add_ape_and_id3v1(out, static_cast<TagLib::MPC::File&>(opened), pics); break;
  }
}

std::unique_ptr<TagLib::File> open_file(AudioType type, TagLib::IOStream& stream, bool props) {
  constexpr auto style = TagLib::AudioProperties::Average;
  auto* factory = TagLib::ID3v2::FrameFactory::instance();
  switch (type) {
    case AudioType::mpeg:
    case AudioType::aac:
      // TagLib's MPEG reader knows no ADTS frames: those properties are read apart.
      return std::make_unique<TagLib::MPEG::File>(&stream, factory, props && type == AudioType::mpeg, style);
    case AudioType::flac: return std::make_unique<TagLib::FLAC::File>(&stream, factory, props, style);
    case AudioType::vorbis: return std::make_unique<TagLib::Ogg::Vorbis::File>(&stream, props, style);
    case AudioType::opus: return std::make_unique<TagLib::Ogg::Opus::File>(&stream, props, style);
    case AudioType::speex: return std::make_unique<TagLib::Ogg::Speex::File>(&stream, props, style);
    case AudioType::mp4: return std::make_unique<TagLib::MP4::File>(&stream, props, style);
    case AudioType::wav: return std::make_unique<TagLib::RIFF::WAV::File>(&stream, props, style);
    case AudioType::aiff: return std::make_unique<TagLib::RIFF::AIFF::File>(&stream, props, style);
    case AudioType::ape: return std::make_unique<TagLib::APE::File>(&stream, props, style);
    case AudioType::wavpack: return std::make_unique<TagLib::WavPack::File>(&stream, props, style);
    case AudioType::mpc: return std::make_unique<TagLib::MPC::File>(&stream, props, style);
  }
  return nullptr;
}

/// The opened file and its tags; a file TagLib marks invalid keeps no tags (it is unreadable).
OpenedFile open_typed(AudioType type, TagLib::IOStream& stream, AudioReadOptions options) {
  OpenedFile out;
  out.file = open_file(type, stream, options.properties);
  if (out.file && out.file->isValid()) read_tags(out, type, *out.file, options.pictures);
  return out;
}

class SilentDebugListener final : public TagLib::DebugListener {
 public:
  void printMessage(const TagLib::String&) override {}
};

}  // namespace

TagFamily primary_tag_family(AudioType type) {
  switch (type) {
    case AudioType::aac:
    case AudioType::aiff:
    case AudioType::mpeg:
    case AudioType::wav: return TagFamily::id3v2;
    case AudioType::ape:
    case AudioType::mpc:
    case AudioType::wavpack: return TagFamily::ape;
    case AudioType::flac:
    case AudioType::opus:
    case AudioType::speex:
    case AudioType::vorbis: return TagFamily::vorbis_comment;
    case AudioType::mp4: return TagFamily::mp4_ilst;
  }
  return TagFamily::id3v2;
}

const AudioTag* AudioMetadata::chosen_tag() const {
  const TagFamily primary = primary_tag_family(type);
  for (const auto& tag : tags)
    if (tag.family == primary) return &tag;
  return tags.empty() ? nullptr : &tags.front();
}

void silence_tag_library_debug() {
  static std::once_flag once;
  static SilentDebugListener listener;
  std::call_once(once, [] { TagLib::setDebugListener(&listener); });
}

namespace {

Result<AudioMetadata> read_metadata(PreadStream& stream, AudioReadOptions options) {
  if (!stream.isOpen()) return fail("fichier illisible");
  const auto start = locate_stream(stream);
  if (!start) return fail("type audio non reconnu");

  // The MPEG and FLAC readers find their stream behind leading tags and junk themselves (and then
  // read a leading ID3v2 tag); the others expect their signature at offset 0.
  const bool finds_own_start = start->type == AudioType::mpeg || start->type == AudioType::aac ||
                               start->type == AudioType::flac;
  stream.seek(0);
  std::unique_ptr<OffsetStream> view;
  TagLib::IOStream* source = &stream;
  if (!finds_own_start && start->offset > 0) {
    view = std::make_unique<OffsetStream>(stream, start->offset);
    source = view.get();
  }

  OpenedFile opened = open_typed(start->type, *source, options);
  if (!opened.file || !opened.file->isValid()) return fail("fichier audio illisible");

  AudioMetadata meta;
  meta.type = start->type;
  meta.tags = std::move(opened.tags);
  if (options.properties) {
    if (start->type == AudioType::aac) {
      meta.properties = read_adts_properties(stream, start->offset);
    } else if (const auto* props = opened.file->audioProperties()) {
      meta.properties = properties_of(*props);
    }
    if (meta.properties && meta.properties->duration_ms > 0) {
      const auto size = static_cast<std::uint64_t>(std::max(stream.length(), 0L));
      meta.properties->overall_bitrate_kbps = positive_kbps(size * 8 / meta.properties->duration_ms);
    }
  }
  return meta;
}

/// TagLib can throw on a damaged file (a length it cannot allocate, a bad conversion): such a file
/// is unreadable, never the end of the caller.
template <class... Source>
Result<AudioMetadata> read_caught(AudioReadOptions options, const Source&... source) {
  silence_tag_library_debug();
  try {
    PreadStream stream(source...);
    return read_metadata(stream, options);
  } catch (const std::exception&) {
    return fail("fichier audio illisible");
  }
}

}  // namespace

Result<AudioMetadata> read_audio_metadata(const std::filesystem::path& file, AudioReadOptions options) {
  return read_caught(options, file);
}

Result<AudioMetadata> read_audio_metadata(const GuardedFile& file, AudioReadOptions options) {
  return read_caught(options, file.read_descriptor(), file.path());
}

}  // namespace tg
