#pragma once
// Real audio files for tests, made at test time by the Debian encoders (sox, lame, flac, oggenc,
// opusenc, ffmpeg, wavpack, jmac, mpcenc) and tagged by mutagen (tests/support/audio_fixtures.py).
//
//   auto& fx = test::AudioFixtures::shared();
//   fx.make(dir / "a.mp3", {.format = FixtureFormat::mp3,
//                           .tags = {.title = "Song", .artist = "Artist", .genre = "Rock"},
//                           .pictures = {fx.jpeg_picture()}});
//   test::write_with_junk(fx.base(FixtureFormat::flac), dir / "j.flac", 300);
//
// Each format is encoded once per AudioFixtures (one second of a stereo sine); every file is a
// copy of that encoding with its own tags. Failing tools throw std::runtime_error.

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.hpp"

namespace tg::test {

enum class FixtureFormat { mp3, flac, ogg, opus, m4a, aac, wav, aiff, wv, ape, mpc };

/// Every format, for tables of cases over all of them.
inline constexpr FixtureFormat all_fixture_formats[] = {
    FixtureFormat::mp3, FixtureFormat::flac, FixtureFormat::ogg, FixtureFormat::opus,
    FixtureFormat::m4a, FixtureFormat::aac,  FixtureFormat::wav, FixtureFormat::aiff,
    FixtureFormat::wv,  FixtureFormat::ape,  FixtureFormat::mpc};

/// The usual extension, without the dot ("mp3", "flac", "ogg", "opus", "m4a", "aac", "wav", "aiff",
/// "wv", "ape", "mpc").
std::string extension_of(FixtureFormat format);

/// Which tag the file gets. `native` is the format's own family (ID3v2.4 for mp3, aac and aiff,
/// RIFF INFO for wav, Vorbis comments, MP4 atoms, APEv2); `none` leaves the encoder's output as is.
enum class TagStyle { native, none, id3v23, id3v24, id3v1, id3v1_and_id3v24, riff_info };

/// Generic tag fields, written under each family's own key (bpm: ID3 TBPM, MP4 tmpo, Vorbis and
/// APE "BPM"; key: TKEY, INITIALKEY, the iTunes initialkey atom, APE "InitialKey").
struct FixtureTags {
  std::optional<std::string> title = {}, artist = {}, album_artist = {}, album = {}, date = {}, year = {},
                             genre = {}, bpm = {}, key = {};
  /// Native items written as given: ID3 frame ids ("TXXX:desc" for user texts), Vorbis field
  /// names, MP4 atom names ("----:com.apple.iTunes:BPM"), APE keys, RIFF INFO ids.
  std::vector<std::pair<std::string, std::string>> raw = {};
};

struct FixturePicture {
  std::string bytes = {};
  std::string mime = {};  // declared type; empty declares none
  int type = 3;      // ID3/FLAC picture role: 3 front cover, 4 back cover
};

struct FixtureRecipe {
  FixtureFormat format = FixtureFormat::mp3;
  TagStyle style = TagStyle::native;
  FixtureTags tags = {};
  std::vector<FixturePicture> pictures = {};
};

/// MPEG streams of six seconds, a quiet tone then noise (their bit rates differ widely), encoded by
/// lame: at a variable bit rate with or without its Xing header, or at 128 kb/s without one.
enum class MpegStream { variable_with_header, variable_bare, constant_bare };

class AudioFixtures {
 public:
  /// Work files (the tone, the encodings, pictures) go into `work_dir`, which must outlive this.
  explicit AudioFixtures(std::filesystem::path work_dir);
  /// One generator for the whole test binary, working in its own temporary folder.
  static AudioFixtures& shared();

  /// Makes `target` (parents created) and gives its path.
  std::filesystem::path make(const std::filesystem::path& target, const FixtureRecipe& recipe);
  /// Makes many files in one tagging run (the fast way for hundreds of files).
  void make_many(const std::vector<std::pair<std::filesystem::path, FixtureRecipe>>& files);

  /// The untagged encoding of a format (as the encoder writes it).
  const std::filesystem::path& base(FixtureFormat format);
  /// One of the six-second MPEG streams, untagged.
  const std::filesystem::path& mpeg_stream(MpegStream kind);

  /// A 64×64 JPEG and PNG made by ImageMagick, and pictures declaring them.
  const std::string& jpeg_bytes();
  const std::string& png_bytes();
  FixturePicture jpeg_picture(int type = 3) { return {jpeg_bytes(), "image/jpeg", type}; }
  FixturePicture png_picture(int type = 3) { return {png_bytes(), "image/png", type}; }

 private:
  std::filesystem::path work_;
  std::map<FixtureFormat, std::filesystem::path> bases_;
  std::map<MpegStream, std::filesystem::path> mpeg_streams_;
  std::optional<std::string> jpeg_, png_;
  std::size_t picture_files_ = 0;
};

/// An ID3v2 tag of `version` (2.3 or 2.4) holding `frames` (id, body) as given, in that order: a
/// frame with an empty body is written with a size of zero, as some taggers leave one.
std::string id3v2_tag_bytes(unsigned version, const std::vector<std::pair<std::string, std::string>>& frames);
/// The body of an ID3v2 text frame holding `text` (ISO-8859-1).
inline std::string id3v2_text(const std::string& text) { return std::string(1, '\0') + text; }

/// Files that TagLib alone reads short, by file name (their bytes): ID3v2 tags with empty frames
/// before the texts ("empty frame v23.mp3", "empty frames v24.mp3"), Vorbis comments whose ARTIST,
/// ALBUM and DATE are empty beside ALBUMARTIST "Groupe" and TITLE "Titre" ("Nom Fichier - Titre
/// Fichier.flac", ".ogg", ".opus"), the bare and headed MPEG streams ("variable bare.mp3", "variable
/// with header.mp3", "constant bare.mp3"), and streams behind a leading ID3v2 tag ("id3 first.flac",
/// ".aac", ".ape", ".mpc"; the tag's TIT2 "Titre ID3", the streams' own titles "Titre FLAC", "Titre
/// APE", "Titre MPC"). Work files go into `work`.
std::vector<std::pair<std::string, std::string>> short_read_files(AudioFixtures& fixtures,
                                                                  const std::filesystem::path& work);

/// Copies `source` to `target` behind `junk_bytes` bytes of text junk (no audio signature in it).
void write_with_junk(const std::filesystem::path& source, const std::filesystem::path& target,
                     std::size_t junk_bytes);

/// A plain 8-bit mono PCM WAV of `milliseconds` of silence at 8 kHz, written without any tool
/// (for exact durations).
std::string pcm_wav_bytes(unsigned milliseconds);

/// Copies a file under another name (a wrong extension, for example).
void copy_fixture(const std::filesystem::path& source, const std::filesystem::path& target);

/// Runs a shell command; throws std::runtime_error with its text when it fails.
void run_tool(const std::string& command);

/// `text` quoted for the shell.
std::string shell_quote(const std::string& text);

}  // namespace tg::test
