#include "security/audio_signature.hpp"

#include <cstdint>

namespace tg {

namespace {

bool starts_with_at(std::string_view bytes, std::size_t offset, std::string_view magic) {
  return bytes.size() >= offset + magic.size() && bytes.substr(offset, magic.size()) == magic;
}

std::uint8_t byte_at(std::string_view bytes, std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); }

/// A frame sync of MPEG audio or ADTS whose header fields all hold legal values: in junk a lone
/// FF Ex byte pair means nothing, so the search past the start asks for a whole header.
std::optional<AudioType> strict_frame_sync(std::string_view bytes) {
  if (bytes.size() < 4 || byte_at(bytes, 0) != 0xFF || (byte_at(bytes, 1) & 0xE0) != 0xE0) return std::nullopt;
  const std::uint8_t b1 = byte_at(bytes, 1), b2 = byte_at(bytes, 2);
  const int layer = (b1 >> 1) & 0x03;
  if (layer == 0) {
    // ADTS: 12 sync bits, then a sampling index below 12.
    if ((b1 & 0xF0) != 0xF0 || ((b2 >> 2) & 0x0F) >= 12) return std::nullopt;
    return AudioType::aac;
  }
  const int version = (b1 >> 3) & 0x03;
  const int bitrate_index = (b2 >> 4) & 0x0F;
  const int sampling_index = (b2 >> 2) & 0x03;
  if (version == 1 || bitrate_index == 0 || bitrate_index == 0x0F || sampling_index == 3) return std::nullopt;
  return AudioType::mpeg;
}

std::optional<AudioType> detect_at(std::string_view head, bool strict) {
  if (head.size() >= 2 && byte_at(head, 0) == 0xFF && byte_at(head, 1) >= 0xE0) {
    if (strict) return strict_frame_sync(head);
    return (byte_at(head, 1) & 0x16) == 0x10 ? AudioType::aac : AudioType::mpeg;
  }
  if (starts_with_at(head, 0, "fLaC")) return AudioType::flac;
  if (starts_with_at(head, 0, strict ? "MAC " : "MAC")) return AudioType::ape;
  if (starts_with_at(head, 0, "wvpk")) return AudioType::wavpack;
  if (starts_with_at(head, 0, "MPCK") || starts_with_at(head, 0, "MP+")) return AudioType::mpc;
  if (starts_with_at(head, 0, "OggS")) {
    if (head.size() < 36) return std::nullopt;
    if (starts_with_at(head, 29, "vorbis")) return AudioType::vorbis;
    if (starts_with_at(head, 28, "Speex   ")) return AudioType::speex;
    if (starts_with_at(head, 28, "OpusHead")) return AudioType::opus;
    return std::nullopt;
  }
  if (starts_with_at(head, 0, "RIFF") && starts_with_at(head, 8, "WAVE")) return AudioType::wav;
  if (starts_with_at(head, 0, "FORM") && (starts_with_at(head, 8, "AIFF") || starts_with_at(head, 8, "AIFC")))
    return AudioType::aiff;
  if (starts_with_at(head, 4, "ftyp")) return AudioType::mp4;
  return std::nullopt;
}

// The types whose readers pass over a leading ID3v2 tag to their own signature (TagLib's MPEG,
// FLAC, Monkey's Audio and Musepack readers; ADTS is read as MPEG). Ogg, RIFF, MP4 and WavPack
// readers expect their signature at the very start.
constexpr AudioType after_id3v2[] = {AudioType::mpeg, AudioType::aac, AudioType::flac, AudioType::ape,
                                     AudioType::mpc};

}  // namespace

std::optional<AudioType> detect_audio_type(std::string_view head) { return detect_at(head, false); }

std::optional<AudioType> detect_audio_type_past_start(std::string_view head) { return detect_at(head, true); }

std::optional<std::size_t> leading_id3v2_size(std::string_view head) {
  if (head.size() < 10 || !head.starts_with("ID3")) return std::nullopt;
  std::size_t size = 0;
  for (std::size_t i = 6; i < 10; ++i) {
    if (byte_at(head, i) & 0x80) return std::nullopt;  // not a syncsafe size: no tag
    size = (size << 7) | byte_at(head, i);
  }
  const bool footer = (byte_at(head, 5) & 0x10) != 0;
  return 10 + size + (footer ? 10 : 0);
}

bool may_follow_id3v2(AudioType type) {
  for (AudioType t : after_id3v2)
    if (t == type) return true;
  return false;
}

}  // namespace tg
