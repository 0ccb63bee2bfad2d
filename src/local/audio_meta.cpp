#include "local/audio_meta.hpp"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/mpegproperties.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/tdebuglistener.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "local/audio_meta_id3v2.hpp"
#include "local/audio_meta_streams.hpp"
#include "local/audio_meta_tags.hpp"
#include "security/audio_signature.hpp"
#include "security/path_guard.hpp"

namespace tg {

namespace {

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

/// One MPEG audio frame header, as far as the walk needs it.
struct MpegFrame {
  std::uint8_t kind;  // version, layer and sampling bits: the same in every frame of one stream
  std::uint32_t bitrate_kbps;
  std::uint32_t sample_rate;
  std::uint32_t length;   // bytes, header included
  std::uint32_t samples;  // per channel
};

std::optional<MpegFrame> mpeg_frame_at(std::string_view h) {
  static constexpr std::uint16_t bitrates[5][16] = {
      {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},  // MPEG-1 layer I
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},     // MPEG-1 layer II
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},      // MPEG-1 layer III
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},     // MPEG-2/2.5 layer I
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},          // MPEG-2/2.5 layer II, III
  };
  static constexpr std::uint32_t rates[3] = {44100, 48000, 32000};
  if (h.size() < 4 || byte_at(h, 0) != 0xFF || (byte_at(h, 1) & 0xE0) != 0xE0) return std::nullopt;
  const unsigned version = (byte_at(h, 1) >> 3) & 0x03;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
  const unsigned layer = 4 - ((byte_at(h, 1) >> 1) & 0x03);
  const unsigned bitrate_index = byte_at(h, 2) >> 4;
  const unsigned rate_index = (byte_at(h, 2) >> 2) & 0x03;
  if (version == 1 || layer == 4 || rate_index == 3) return std::nullopt;
  const bool mpeg1 = version == 3;
  const std::uint32_t kbps = bitrates[mpeg1 ? layer - 1 : (layer == 1 ? 3 : 4)][bitrate_index];
  if (kbps == 0) return std::nullopt;  // free format or a bad index
  const std::uint32_t rate = rates[rate_index] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  const std::uint32_t padding = (byte_at(h, 2) >> 1) & 0x01;
  MpegFrame frame{static_cast<std::uint8_t>((byte_at(h, 1) & 0x1E) | rate_index << 5), kbps, rate, 0, 0};
  if (layer == 1) {
    frame.length = (12 * kbps * 1000 / rate + padding) * 4;
    frame.samples = 384;
  } else {
    const std::uint32_t per_frame = layer == 3 && !mpeg1 ? 576 : 1152;
    frame.length = per_frame / 8 * kbps * 1000 / rate + padding;
    frame.samples = per_frame;
  }
  return frame;
}

/// Reads a stream's bytes in blocks of at least `block_size` for the frame walk.
class BlockReader {
 public:
  BlockReader(TagLib::IOStream& stream, std::size_t block_size) : stream_(stream), block_size_(block_size) {}
  /// `n` bytes at `pos` (fewer at the end of the stream).
  std::string_view at(long pos, std::size_t n) {
    if (pos < start_ || static_cast<std::size_t>(pos - start_) + n > block_.size()) {
      stream_.seek(pos);
      block_ = stream_.readBlock(std::max(block_size_, n));
      start_ = pos;
    }
    const std::string_view all = view_of(block_);
    const auto from = static_cast<std::size_t>(pos - start_);
    return from >= all.size() ? std::string_view() : all.substr(from, n);
  }

 private:
  TagLib::IOStream& stream_;
  std::size_t block_size_;
  TagLib::ByteVector block_;
  long start_ = 0;
};

/// A frame of the same stream as `first` at `pos` that another frame of it follows.
std::optional<MpegFrame> confirmed_frame(BlockReader& reader, long pos, const MpegFrame& first) {
  const auto frame = mpeg_frame_at(reader.at(pos, 4));
  if (!frame || frame->kind != first.kind) return std::nullopt;
  const auto next = mpeg_frame_at(reader.at(add_offset(pos, frame->length), 4));
  if (!next || next->kind != first.kind) return std::nullopt;
  return frame;
}

/// Whether the stream keeps the first frame's bit rate: its first frames in a row, then a frame
/// near each quarter of it. Anything unsure (a frame not found where one should be) says no.
bool evidently_constant_bitrate(BlockReader& reader, long first, long end, const MpegFrame& head) {
  long pos = first;
  for (int i = 0; i < 16 && pos < end; ++i) {
    const auto frame = mpeg_frame_at(reader.at(pos, 4));
    if (!frame || frame->kind != head.kind || frame->bitrate_kbps != head.bitrate_kbps) return false;
    pos = add_offset(pos, frame->length);
  }
  for (int quarter = 1; quarter < 4; ++quarter) {
    const long probe = first + (end - first) / 4 * quarter;
    // A copy: confirming a frame may read another block, which the view would outlive.
    const std::string window(reader.at(probe, 2048));
    std::optional<MpegFrame> found;
    for (std::size_t i = 0; i + 4 <= window.size() && !found; ++i)
      if (byte_at(window, i) == 0xFF) found = confirmed_frame(reader, probe + static_cast<long>(i), head);
    if (!found || found->bitrate_kbps != head.bitrate_kbps) return false;
  }
  return true;
}

/// Counts the frames of an MPEG audio stream from its first frame at `first`: its true duration
/// and average bit rate where no Xing or VBRI header gives them. Where the frames lose step (a
/// damaged stretch) the walk finds the stream again within 64 KiB, or ends (tags after the
/// stream end it so). None for a stream that keeps its first frame's rate (TagLib's figures hold).
std::optional<AudioProperties> walk_mpeg_frames(TagLib::IOStream& stream, long first) {
  const long end = stream.length();
  // The check of a constant rate reads a few kilobytes; only a variable stream is read whole.
  BlockReader probe(stream, 4096);
  const auto head = mpeg_frame_at(probe.at(first, 4));
  if (!head) return std::nullopt;
  if (evidently_constant_bitrate(probe, first, end, *head)) return std::nullopt;
  BlockReader reader(stream, 64 * 1024);
  std::uint64_t samples = 0, bytes = 0;
  long pos = first;
  while (pos < end) {
    if (const auto frame = mpeg_frame_at(reader.at(pos, 4)); frame && frame->kind == head->kind) {
      samples += frame->samples;
      bytes += frame->length;
      pos = add_offset(pos, frame->length);
      continue;
    }
    std::optional<long> again;
    for (long at = pos + 1; at < end && at - pos < 64 * 1024 && !again; ++at) {
      const std::string_view b = reader.at(at, 1);
      if (!b.empty() && byte_at(b, 0) == 0xFF && confirmed_frame(reader, at, *head)) again = at;
    }
    if (!again) break;
    pos = *again;
  }
  if (samples == 0) return std::nullopt;
  const double seconds = static_cast<double>(samples) / head->sample_rate;
  AudioProperties props;
  props.duration_ms = static_cast<std::uint64_t>(seconds * 1000.0);
  props.audio_bitrate_kbps = positive_kbps(static_cast<std::uint64_t>(static_cast<double>(bytes) * 8 / seconds / 1000.0 + 0.5));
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

/// The Vorbis comment block of a FLAC stream that begins at `start`, as stored; none without one.
std::optional<TagLib::ByteVector> flac_comment_block(TagLib::File& file, long start) {
  long pos = add_offset(start, 4);
  for (int blocks = 0; blocks < 1024; ++blocks) {
    file.seek(pos);
    const TagLib::ByteVector header = file.readBlock(4);
    const std::string_view h = view_of(header);
    if (h.size() < 4) return std::nullopt;
    const long length = byte_at(h, 1) << 16 | byte_at(h, 2) << 8 | byte_at(h, 3);
    if ((byte_at(h, 0) & 0x7F) == 4) return file.readBlock(static_cast<unsigned long>(length));
    if (byte_at(h, 0) & 0x80) return std::nullopt;  // the last block
    pos = add_offset(pos, 4 + length);
  }
  return std::nullopt;
}

/// The comment packet of an Ogg stream as stored, past its codec's own prefix; none without one.
std::optional<TagLib::ByteVector> ogg_comment_block(TagLib::Ogg::File& file, AudioType type) {
  const TagLib::ByteVector packet = file.packet(1);
  const std::string_view prefix = type == AudioType::vorbis ? std::string_view("\x03vorbis") : type == AudioType::opus ? "OpusTags" : "";
  if (!view_of(packet).starts_with(prefix)) return std::nullopt;
  return packet.mid(static_cast<unsigned>(prefix.size()));
}

std::optional<std::string_view> view_if(const std::optional<TagLib::ByteVector>& bytes) {
  if (!bytes) return std::nullopt;
  return view_of(*bytes);
}

void read_tags(OpenedFile& out, AudioType type, TagLib::File& opened, long start, bool pics) {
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
        const auto block = comment != nullptr ? flac_comment_block(file, start) : std::nullopt;
        AudioTag tag = comment != nullptr ? read_xiph(*comment, view_if(block), false)
                                          : AudioTag{TagFamily::vorbis_comment, {}, {}};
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
      add_tag(out, true, comment, [&](auto& t) {
        return read_xiph(t, view_if(ogg_comment_block(static_cast<TagLib::Ogg::File&>(opened), type)), pics);
      });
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
/// `start`: where the audio stream begins in `stream`.
OpenedFile open_typed(AudioType type, TagLib::IOStream& stream, long start, AudioReadOptions options) {
  OpenedFile out;
  out.file = open_file(type, stream, options.properties);
  if (out.file && out.file->isValid()) read_tags(out, type, *out.file, start, options.pictures);
  return out;
}

class SilentDebugListener final : public TagLib::DebugListener {
 public:
  void printMessage(const TagLib::String&) override {}
};

/// The tag family each type treats as its own.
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

}  // namespace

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
  std::unique_ptr<TagLib::IOStream> view;
  TagLib::IOStream* source = &stream;
  long source_start = start->offset;
  if (!finds_own_start && start->offset > 0) {
    view = std::make_unique<OffsetStream>(stream, start->offset);
    source = view.get();
    source_start = 0;
  } else if (finds_own_start) {
    // These readers parse the ID3v2 tag at the start themselves: it is read mended.
    if (auto mended = mended_id3v2_tag(stream, 0)) {
      view = std::make_unique<OverlayStream>(stream, 0, std::move(*mended));
      source = view.get();
    }
  }

  OpenedFile opened = open_typed(start->type, *source, source_start, options);
  if (!opened.file || !opened.file->isValid()) return fail("fichier audio illisible");

  AudioMetadata meta;
  meta.type = start->type;
  meta.tags = std::move(opened.tags);
  if (options.properties) {
    if (start->type == AudioType::aac) {
      meta.properties = read_adts_properties(stream, start->offset);
    } else if (const auto* props = opened.file->audioProperties()) {
      meta.properties = properties_of(*props);
      if (start->type == AudioType::mpeg) {
        // Without a Xing or VBRI header TagLib takes the first frame's bit rate for the whole
        // stream: a variable one is counted out frame by frame.
        const auto* mpeg_props = dynamic_cast<const TagLib::MPEG::Properties*>(props);
        if (mpeg_props != nullptr && mpeg_props->xingHeader() == nullptr)
          if (auto walked = walk_mpeg_frames(stream, start->offset)) meta.properties = walked;
      }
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
  // The lookup read the metadata of the very file the descriptor reads.
  const int fd = file.read_descriptor();
  return read_caught(options, fd, file.path(), fd >= 0 ? file.metadata() : nullptr);
}

}  // namespace tg
