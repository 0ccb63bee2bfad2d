#pragma once
// The audio-metadata reader on TagLib: the file type from its content (never its extension),
// each tag family's own items, the primary-tag choice, duration and bit rate, and the embedded
// pictures of every format. This file holds the per-type reader (which TagLib reader opens which
// type, which tags each type carries, its audio properties); the byte streams it reads through are
// in audio_meta_streams.hpp and the reading of each tag family in audio_meta_tags.hpp.
// Thread-safe: each call reads through its own stream and shares nothing but TagLib's constant tables.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "security/audio_signature.hpp"

namespace tg {

class GuardedFile;

/// How many bytes of junk may stand between the leading tags and the audio stream.
inline constexpr std::size_t max_junk_bytes = 1024;

enum class TagFamily { id3v2, id3v1, ape, vorbis_comment, mp4_ilst, riff_info };

/// The generic items of a tag; each family maps its own keys onto them.
enum class TagItem : std::size_t {
  track_title,
  track_artist,
  album_artist,
  album_title,
  recording_date,
  year,
  genre,
  initial_key,
  bpm_decimal,
};
inline constexpr std::size_t tag_item_count = 9;

/// The picture type a tag declares (ID3v2/FLAC MIME text, MP4 atom type); none when it says nothing.
enum class PictureType { png, jpeg, tiff, bmp, gif, other, none };

struct EmbeddedPicture {
  PictureType declared = PictureType::none;
  std::string data;
};

struct AudioTag {
  TagFamily family = TagFamily::id3v2;
  /// Present when the item exists in the tag, even with an empty text.
  std::array<std::optional<std::string>, tag_item_count> items;
  /// In the tag's own order (filled only when pictures were asked for).
  std::vector<EmbeddedPicture> pictures;

  const std::optional<std::string>& item(TagItem which) const { return items[static_cast<std::size_t>(which)]; }
  std::optional<std::string>& item(TagItem which) { return items[static_cast<std::size_t>(which)]; }
};

struct AudioProperties {
  std::uint64_t duration_ms = 0;
  /// The audio stream's own bit rate, when the format reports one.
  std::optional<std::uint32_t> audio_bitrate_kbps;
  /// The whole file's size over the duration, when the duration is known.
  std::optional<std::uint32_t> overall_bitrate_kbps;
};

struct AudioMetadata {
  AudioType type = AudioType::mpeg;
  /// Every tag the file holds, the type's primary tag first, then in a fixed order per format.
  std::vector<AudioTag> tags;
  std::optional<AudioProperties> properties;

  /// The type's primary tag when the file has it, else the first tag found; null without tags.
  const AudioTag* chosen_tag() const;
};

struct AudioReadOptions {
  bool properties = true;
  bool pictures = false;
};

/// Opens `file`, detects its type from its content (passing over ID3v2 tags and up to
/// max_junk_bytes of junk before the stream) and reads its tags, and what `options` ask.
/// Fails when the file cannot be opened, no audio type shows, or the reader refuses it.
Result<AudioMetadata> read_audio_metadata(const std::filesystem::path& file, AudioReadOptions options = {});

/// The same read of a file the path guard looked up: through its descriptor (positioned reads
/// only, the descriptor left as it was), never by opening its name again.
Result<AudioMetadata> read_audio_metadata(const GuardedFile& file, AudioReadOptions options = {});

/// Stops TagLib from printing its debug lines on standard error (done by read_audio_metadata).
void silence_tag_library_debug();

}  // namespace tg
