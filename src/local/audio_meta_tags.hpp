#pragma once
// One reader per tag family: each turns a parsed TagLib tag into our AudioTag, mapping the
// family's own keys onto the generic items (the key table lives in the source, one row per
// family). Texts come out as valid UTF-8; pictures are copied only when asked for, in the tag's
// own order. The readers never fail: an item the tag lacks stays none.

#include <taglib/apetag.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4tag.h>
#include <taglib/xiphcomment.h>

#include "local/audio_meta.hpp"

namespace tg {

/// ID3v2: the first value of each text frame; a TCON that is a number names an ID3v1 genre.
AudioTag read_id3v2(const TagLib::ID3v2::Tag& source, bool pictures);
/// ID3v1: fixed-width fields, so an empty field is an absent item. Holds no pictures.
AudioTag read_id3v1(const TagLib::ID3v1::Tag& source);
/// A Vorbis comment (Ogg and FLAC): the first value of each field. TagLib drops the fields whose
/// value is empty, so the items come from `block`, the comment as stored (vendor, count, fields),
/// where an empty field is present and empty; from TagLib's fields only when there is no block.
/// Pictures come from TagLib's parse.
AudioTag read_xiph(TagLib::Ogg::XiphComment& source, std::optional<std::string_view> block, bool pictures);
/// APE: text items only, keys compared without case; pictures from the "COVER ART" items.
AudioTag read_ape(const TagLib::APE::Tag& source, bool pictures);
/// MP4 atoms, free-form ones included; pictures from "covr".
AudioTag read_mp4(const TagLib::MP4::Tag& source, bool pictures);
/// RIFF INFO chunks of WAV. Holds no pictures.
AudioTag read_info(const TagLib::RIFF::Info::Tag& source);

/// Appends FLAC picture blocks (also carried by Vorbis comments) to `tag`, in list order.
void add_flac_pictures(AudioTag& tag, const TagLib::List<TagLib::FLAC::Picture*>& list);

}  // namespace tg
