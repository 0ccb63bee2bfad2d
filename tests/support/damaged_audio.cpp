/*
 * Makes broken copies of one good file: cuts, pseudo-random byte changes, trailing scraps and, by
 * format, size or count fields overwritten in place. Each copy starts again from the untouched
 * original, so damage does not add up between copies. The field edits search the bytes for a
 * marker, so the tags and pictures present decide which copies come out; fully_tagged gives a
 * recipe rich in them.
 */
#include "support/damaged_audio.hpp"

#include <cstdint>
#include <initializer_list>

namespace tg::test {

namespace {

// Most significant byte first, so 0x00FFFFFF is stored as 00 FF FF FF. A field that would run past
// the end is left unwritten.
void put_be32(std::string& bytes, std::size_t at, std::uint32_t v) {
  if (at + 4 > bytes.size()) return;
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * (3 - i)));
}

void put_le32(std::string& bytes, std::size_t at, std::uint32_t v) {
  if (at + 4 > bytes.size()) return;
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}

struct Builder {
  const std::string& good;
  std::vector<DamagedFile> out;

  void add(std::string name, std::string bytes) {
    // An edit that changed nothing, such as a field out of range or one already holding the value,
    // gives no entry, so an intact file is not passed off as damaged.
    if (bytes != good) out.push_back({std::move(name), std::move(bytes)});
  }
  /// A copy with a 32-bit size written `offset` bytes after the first `marker` (nothing when absent).
  void size_after(std::string name, std::string_view marker, long offset, std::uint32_t size, bool big_endian) {
    const auto at = good.find(marker);
    if (at == std::string::npos || static_cast<long>(at) + offset < 0) return;
    std::string bytes = good;
    // The offset counts from the marker's first byte and may be negative: with "moov" at 36, -4
    // writes bytes 32 to 35, the atom's size in front of its name.
    const auto where = static_cast<std::size_t>(static_cast<long>(at) + offset);
    big_endian ? put_be32(bytes, where, size) : put_le32(bytes, where, size);
    add(std::move(name), std::move(bytes));
  }
};

}  // namespace

std::vector<DamagedFile> damaged_copies(FixtureFormat format, const std::string& good) {
  Builder b{good, {}};
  const std::size_t size = good.size();
  for (std::size_t length : {std::size_t{4}, std::size_t{12}, std::size_t{42}, std::size_t{100}, std::size_t{300},
                             std::size_t{1000}, std::size_t{4096}, size / 3, size / 2, size - 9, size - 1}) {
    // In a very small file size - 9 wraps round to a huge number; this test drops it, together
    // with the fixed lengths that would cut nothing.
    if (length < size) b.add("cut_at_" + std::to_string(length), good.substr(0, length));
  }
  // A few changed bytes, mostly in the headers and tags at the front, at fixed pseudo-random places.
  std::uint32_t seed = 0x9E3779B9u ^ static_cast<std::uint32_t>(format);
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int copy = 0; copy < 6; ++copy) {
    std::string bytes = good;
    const std::size_t span = copy < 4 ? std::min<std::size_t>(size, 4096) : size;
    // The right side of an assignment is evaluated first, so the value is drawn before the
    // position. All copies draw from one sequence, so another draw here would change the later
    // ones too.
    for (int n = 0; n < 4; ++n) bytes[next() % span] = static_cast<char>(next() >> 24);
    b.add("bytes_changed_" + std::to_string(copy), std::move(bytes));
  }
  // The atom claims 5 bytes, less than its own 8-byte header. The literal is split because \x05f
  // would read as one hex escape, and the length 9 is given because the text holds zero bytes.
  b.add("short_trailing_atom", good + std::string("\0\0\0\x05" "free\0", 9));
  b.add("trailing_zero_bytes", good + std::string(7, '\0'));

  switch (format) {
    case FixtureFormat::mp3:
    case FixtureFormat::aac:
      // An ID3v2 tag size uses seven bits of each byte, so 0x7F7F7F7F is the largest one,
      // 268435455. It sits 6 bytes in, after the version and flags.
      b.size_after("id3_size_past_end", "ID3", 6, 0x7F7F7F7Fu, true);
      b.size_after("picture_frame_too_long", "APIC", 4, 0x7F7F7F7Fu, true);
      b.size_after("title_frame_empty", "TIT2", 4, 0, true);
      break;
    case FixtureFormat::flac:
      // This word is a block type byte and a 24-bit length: 0x00FFFFFF keeps type 0, STREAMINFO,
      // and sets the largest length.
      b.size_after("streaminfo_too_long", "fLaC", 4, 0x00FFFFFFu, true);
      b.size_after("streaminfo_empty", "fLaC", 4, 0, true);
      b.size_after("comment_count_huge", "reference libFLAC", 17, 0xFFFFFFFFu, false);
      b.size_after("picture_length_huge", "image/jpeg", 10 + 16, 0xFFFFFFF0u, true);
      break;
    case FixtureFormat::ogg:
    case FixtureFormat::opus:
      b.size_after("comment_count_huge", format == FixtureFormat::ogg ? "\x03vorbis" : "OpusTags", 8, 0xFFFFFFFFu, false);
      // The markers are 7 and 8 bytes long, so either offset lands right behind its marker, on the
      // little-endian vendor length.
      b.size_after("vendor_length_huge", format == FixtureFormat::ogg ? "\x03vorbis" : "OpusTags", format == FixtureFormat::ogg ? 7 : 8, 0x7FFFFFFFu, false);
      // Byte 26 of an Ogg page is its segment count, which becomes 255; the other three bytes
      // overwrite what follows it.
      b.size_after("page_segments_all", "OggS", 26, 0xFFFFFFFFu, true);
      break;
    case FixtureFormat::m4a:
      b.size_after("moov_too_long", "moov", -4, 0xFFFFFFF0u, true);
      // An atom's size includes its 8-byte header, so 7 is impossible; the 1 below instead
      // announces a 64-bit size after the name.
      b.size_after("moov_too_short", "moov", -4, 7, true);
      b.size_after("moov_size_one", "moov", -4, 1, true);
      // Four bytes past the start of "ilst" its first item begins, with that item's own size.
      b.size_after("ilst_item_tiny", "ilst", 4, 4, true);
      b.size_after("ilst_item_too_long", "ilst", 4, 0x7FFFFFFFu, true);
      b.size_after("covr_data_tiny", "covr", 4, 8, true);
      b.size_after("meta_empty", "meta", -4, 8, true);
      b.size_after("stsd_count_huge", "stsd", 8, 0xFFFFFFFFu, true);
      break;
    case FixtureFormat::wav:
      b.size_after("riff_size_huge", "RIFF", 4, 0xFFFFFFFFu, false);
      b.size_after("fmt_size_huge", "fmt ", 4, 0xFFFFFFF0u, false);
      b.size_after("fmt_size_tiny", "fmt ", 4, 2, false);
      b.size_after("info_item_too_long", "INAM", 4, 0x7FFFFFFFu, false);
      break;
    case FixtureFormat::aiff:
      b.size_after("form_size_huge", "FORM", 4, 0xFFFFFFFFu, true);
      b.size_after("comm_size_tiny", "COMM", 4, 2, true);
      b.size_after("id3_chunk_too_long", "ID3 ", 4, 0x7FFFFFF0u, true);
      // The fourth marker byte tells the tag's own header, version 4, from the "ID3 " chunk name
      // above.
      b.size_after("id3_size_past_end", "ID3\x04", 6, 0x7F7F7F7Fu, true);
      break;
    case FixtureFormat::wv:
    case FixtureFormat::ape:
    case FixtureFormat::mpc:
      b.size_after("block_size_huge", format == FixtureFormat::wv ? "wvpk" : format == FixtureFormat::ape ? "MAC " : "MPCK",
                   4, 0xFFFFFFF0u, false);
      b.size_after("ape_tag_size_huge", "APETAGEX", 12, 0xFFFFFFF0u, false);
      b.size_after("ape_item_count_huge", "APETAGEX", 16, 0xFFFFFFFFu, false);
      // In an APEv2 item the value's length and the flags, four bytes each, stand before the key,
      // hence -8 from "Title".
      b.size_after("ape_item_length_huge", "Title", -8, 0x7FFFFFFFu, false);
      break;
  }
  return b.out;
}

FixtureRecipe fully_tagged(FixtureFormat format, AudioFixtures& fixtures) {
  FixtureRecipe recipe{format, TagStyle::native,
                     {.title = "Damaged Song", .artist = "Some Artist", .album_artist = "Album Artist",
                      .album = "Some Album", .date = "2021", .genre = "Rock", .bpm = "128",
                      .key = "Am"},
                     {}};
  // The native tag for wav is RIFF INFO, a list of texts, so it gets no cover.
  if (format != FixtureFormat::wav) recipe.pictures = {fixtures.jpeg_picture()};
  return recipe;
}

}  // namespace tg::test
