#pragma once
// The audio types and the signatures that name them in a file's first bytes: the one table of
// the path guard's content check and of the tag reader's type detection.

#include <cstddef>
#include <optional>
#include <string_view>

namespace tg {

enum class AudioType { aac, aiff, ape, flac, mpeg, mp4, mpc, opus, speex, vorbis, wav, wavpack };

/// The type named by the bytes at the very start of `head` (no tag or junk skipping); none when
/// they show no audio type. A leading ID3v2 tag shows none.
std::optional<AudioType> detect_audio_type(std::string_view head);

/// The same for a stream found past junk, where a stray byte pair means nothing: a frame sync
/// must be a whole legal MPEG or ADTS header and Monkey's Audio its whole "MAC " signature.
std::optional<AudioType> detect_audio_type_past_start(std::string_view head);

/// The whole size of the ID3v2 tag that `head` begins with (header, body and footer, from the
/// header's syncsafe size and footer flag); none when `head` does not begin with a tag header.
std::optional<std::size_t> leading_id3v2_size(std::string_view head);

/// Whether the readers of `type` find its stream behind a leading ID3v2 tag. Some rippers write one
/// before FLAC, ADTS or Monkey's Audio streams; MPEG audio is usually tagged so.
bool may_follow_id3v2(AudioType type);

}  // namespace tg
