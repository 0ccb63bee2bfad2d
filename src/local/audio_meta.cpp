#include "local/audio_meta.hpp"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/tdebuglistener.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>

#include <algorithm>
#include <memory>
#include <mutex>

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
  // The lookup read the metadata of the very file the descriptor reads.
  const int fd = file.read_descriptor();
  return read_caught(options, fd, file.path(), fd >= 0 ? file.metadata() : nullptr);
}

}  // namespace tg
