/*
 * Turns TagLib's parsed tags into one common shape, whatever family they come from. A reader hands
 * fill_items a lookup that answers one native key, and fill_items walks the family's row of the
 * key table and stores each answer at the same index; ID3v1, which has no keys, is filled field by
 * field. The lookups keep two cases apart: none for an item the tag lacks, an empty string for one
 * that is there without text. Pictures are appended afterwards as copied bytes with the type the
 * tag declares.
 */
#include "local/audio_meta_tags.hpp"

#include <taglib/attachedpictureframe.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v1genres.h>
#include <taglib/textidentificationframe.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "core/text.hpp"
#include "local/audio_meta_streams.hpp"

namespace tg {

namespace {

/// Each family's own key for each generic item, in TagItem order; null where it has none.
struct FamilyKeys {
  TagFamily family;
  std::array<const char*, tag_item_count> keys;
};

// The position in a row is the item, so a key in the wrong place still compiles and fills the
// wrong item. ID3v1 has no row, and keys_of would answer its all-null array for it.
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
  // Static, because the caller gets a reference that must outlive the call.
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

// An absent type gives none and an unknown one gives other. Case and surrounding white space do
// not count, so " Image/JPG" is looked up as "image/jpg" and gives jpeg.
PictureType picture_type_of_mime(const TagLib::String& mime) {
  const std::string text = ascii_lower(trim_white_space(mime.to8Bit(true)));
  if (text.empty()) return PictureType::none;
  for (const auto& row : declared_mime_types)
    if (row.text == text) return row.type;
  return PictureType::other;
}

// The size is passed along, since picture data can hold zero bytes that would end a C string.
std::string bytes_of(const TagLib::ByteVector& data) { return {data.data(), data.size()}; }

/// A text field of ID3v2: its first value; a TCON value that is a number names an ID3v1 genre.
std::string id3v2_text(const TagLib::ID3v2::Frame& frame, bool is_genre) {
  const auto* text_frame = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(&frame);
  if (text_frame == nullptr) return utf8(frame.toString());
  for (const auto& field : text_frame->fieldList()) {
    // Empty values before the first real one are passed over; when all are empty, the item is
    // present with an empty text.
    if (field.isEmpty()) continue;
    if (is_genre) {
      bool number = false;
      const int index = field.toInt(&number);
      if (number && index >= 0 && index <= 255) {
        const TagLib::String name = TagLib::ID3v1::genre(index);
        // A genre of "17" becomes "Rock". A number in range that ID3v1 has no name for falls
        // through and is returned as its digits.
        if (!name.isEmpty()) return utf8(name);
      }
    }
    return utf8(field);
  }
  return {};
}

// The caller must have checked that four bytes remain at `at`, as nothing here does. The casts
// come before the shifts because a byte promoted to int could overflow when shifted by 24. The hex
// bytes 10 01 00 00 give 16 + 256 = 272.
std::uint32_t little_endian_32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(byte_at(b, at)) | static_cast<std::uint32_t>(byte_at(b, at + 1)) << 8 |
         static_cast<std::uint32_t>(byte_at(b, at + 2)) << 16 | static_cast<std::uint32_t>(byte_at(b, at + 3)) << 24;
}

/// A field name as the Vorbis comment allows it (printable ASCII but "="), upper-cased; none otherwise.
std::optional<std::string> comment_key(std::string_view name) {
  if (name.empty()) return std::nullopt;
  std::string key(name);
  for (char& c : key) {
    // Bytes above 0x7F are refused whether char is signed or not: they compare below 0x20 in the
    // one case and above 0x7D in the other.
    if (c < 0x20 || c > 0x7D || c == '=') return std::nullopt;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

/// The fields of a stored Vorbis comment, in their order, values as stored (empty ones too); a
/// field without "=" or with a bad name is passed over, a length past the end ends the list.
std::vector<std::pair<std::string, std::string_view>> stored_comment_fields(std::string_view block) {
  std::vector<std::pair<std::string, std::string_view>> out;
  if (block.size() < 4) return out;
  const std::size_t vendor = little_endian_32(block, 0);
  // Subtracting from the block size keeps a huge vendor length from wrapping a sum. With a block
  // of 20 bytes and a vendor of 14, 16 remain after the length field and 2 after the vendor, too
  // few for the count.
  if (vendor > block.size() - 4 || block.size() - 4 - vendor < 4) return out;
  std::size_t pos = 4 + vendor;
  const std::size_t count = little_endian_32(block, pos);
  pos += 4;
  // The count is only an upper bound: a false one of millions ends as soon as fewer than four
  // bytes are left. pos never passes block.size(), so the subtraction cannot wrap.
  for (std::size_t i = 0; i < count && block.size() - pos >= 4; ++i) {
    const std::size_t length = little_endian_32(block, pos);
    pos += 4;
    if (length > block.size() - pos) break;
    const std::string_view field = block.substr(pos, length);
    pos += length;
    const auto sep = field.find('=');
    if (sep == std::string_view::npos) continue;
    // The value is a view into the block, so the list must not outlive it. "title=" is kept as
    // TITLE with an empty value.
    if (auto key = comment_key(field.substr(0, sep))) out.emplace_back(std::move(*key), field.substr(sep + 1));
  }
  return out;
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

}  // namespace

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
        // A frame filed under APIC need not be held as an attached picture; one of another class
        // has no picture to copy.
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
  // A blank year comes from TagLib as 0 and must not appear as the text "0".
  if (source.year() != 0) tag.item(TagItem::year) = std::to_string(source.year());
  tag.item(TagItem::genre) = text(source.genre());
  return tag;
}

void add_flac_pictures(AudioTag& tag, const TagLib::List<TagLib::FLAC::Picture*>& list) {
  for (const auto* picture : list)
    tag.pictures.push_back({picture_type_of_mime(picture->mimeType()), bytes_of(picture->data())});
}

AudioTag read_xiph(TagLib::Ogg::XiphComment& source, std::optional<std::string_view> block, bool pictures) {
  AudioTag tag{TagFamily::vorbis_comment, {}, {}};
  if (block) {
    const auto fields = stored_comment_fields(*block);
    fill_items(tag, [&](const char* key) -> std::optional<std::string> {
      // The first field of a name wins even if it is empty: "ALBUM=" before "ALBUM=X" gives an
      // empty album.
      for (const auto& [name, value] : fields)
        if (name == key) return to_valid_utf8(value);
      return std::nullopt;
    });
  } else {
    const auto& fields = source.fieldListMap();
    fill_items(tag, [&](const char* key) -> std::optional<std::string> {
      auto it = fields.find(key);
      if (it == fields.end()) return std::nullopt;
      return it->second.isEmpty() ? std::string() : utf8(it->second.front());
    });
  }
  if (pictures) add_flac_pictures(tag, source.pictureList());
  return tag;
}

AudioTag read_ape(const TagLib::APE::Tag& source, bool pictures) {
  AudioTag tag{TagFamily::ape, {}, {}};
  const auto& items = source.itemListMap();
  fill_items(tag, [&](const char* key) -> std::optional<std::string> {
    // APE keys are case-insensitive; the reader keeps them upper-cased.
    auto it = items.find(TagLib::String(key).upper());
    // A binary item or a link under a text key counts as absent.
    if (it == items.end() || it->second.type() != TagLib::APE::Item::Text) return std::nullopt;
    const TagLib::StringList values = it->second.values();
    return values.isEmpty() ? std::string() : utf8(values.front());
  });
  if (pictures) {
    for (const auto& [key, item] : items) {
      // The prefix takes in front, back and other covers alike; it is written in capitals because
      // the map's keys are.
      if (item.type() != TagLib::APE::Item::Binary || !key.startsWith("COVER ART")) continue;
      // The value is a file name, a zero byte, then the picture.
      const TagLib::ByteVector data = item.binaryData();
      const int zero = data.find('\0');
      if (zero < 0) continue;
      // With "a.jpg" in front, the zero is at 5 and the picture starts at 6. The item declares no
      // picture type, so none leaves it to be told from the bytes.
      tag.pictures.push_back({PictureType::none, bytes_of(data.mid(static_cast<unsigned>(zero) + 1))});
    }
  }
  return tag;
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
    // The atom exists but yields neither text nor bytes, so the item is present and empty.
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
  // One local copy, so that find and end in the lookup refer to the same map.
  const auto fields = source.fieldListMap();
  fill_items(tag, [&](const char* key) -> std::optional<std::string> {
    auto it = fields.find(key);
    if (it == fields.end()) return std::nullopt;
    return utf8(it->second);
  });
  return tag;
}

}  // namespace tg
