#pragma once
// A leading ID3v2 tag mended before TagLib parses it. TagLib ends a tag at the first frame that
// holds no data (a size of zero, as some taggers leave an emptied TENC or COMM), and every frame
// after it is lost; the lenient reading passes over such a frame. The mended copy leaves those
// frames out and pads the tag back to its own length, so nothing after the tag moves.

#include <taglib/tiostream.h>

#include <optional>
#include <string>

namespace tg {

/// The ID3v2 tag at `offset` of `stream` (header and body) without its empty frames, as long as
/// the tag itself; none when no ID3v2 tag starts there or it has no empty frame to leave out.
std::optional<std::string> mended_id3v2_tag(TagLib::IOStream& stream, long offset);

}  // namespace tg
