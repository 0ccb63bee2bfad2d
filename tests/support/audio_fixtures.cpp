/*
 * Makes the audio files the tests read, mostly by running command-line encoders. The AudioFixtures
 * constructor writes one short tone into its work folder; base() encodes that tone once per format
 * and remembers the path, and make_many() hands those base files with the wanted tags to a Python
 * script that writes the targets. The free functions further down assemble bytes directly, such as
 * an ID3v2 tag or a small WAV, and short_read_files() combines both ways. A tool that fails
 * throws, so a missing encoder stops the test instead of leaving an incomplete fixture.
 */
#include "support/audio_fixtures.hpp"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "core/json.hpp"

namespace tg::test {

namespace fs = std::filesystem;

namespace {

// Ties a format to its file extension, without the dot, and to the command that encodes the tone
// into it.
struct FormatRow {
  FixtureFormat format;
  const char* extension;
  const char* encode;  // shell command; {in} and {out} are replaced by quoted paths
};

// Where a tool would put something random or version-dependent in its output, an option pins it: a
// fixed Ogg serial number, bitexact muxing, sox without dither. The placeholders are replaced by
// name, so their order can follow each tool's own syntax.
constexpr FormatRow format_rows[] = {
    {FixtureFormat::mp3, "mp3", "lame --quiet -b 128 {in} {out}"},
    {FixtureFormat::flac, "flac", "flac --silent -f -o {out} {in}"},
    {FixtureFormat::ogg, "ogg", "oggenc --quiet -s 1 -q 3 -o {out} {in}"},
    {FixtureFormat::opus, "opus", "opusenc --quiet --serial 1 --bitrate 64 {in} {out}"},
    {FixtureFormat::m4a, "m4a",
     "ffmpeg -loglevel error -y -i {in} -c:a aac -b:a 128k -map_metadata -1 -fflags +bitexact {out}"},
    {FixtureFormat::aac, "aac",
     "ffmpeg -loglevel error -y -i {in} -c:a aac -b:a 128k -map_metadata -1 -fflags +bitexact -f adts {out}"},
    {FixtureFormat::wav, "wav", "cp {in} {out}"},
    {FixtureFormat::aiff, "aiff", "sox -D {in} {out}"},
    {FixtureFormat::wv, "wv", "wavpack -q -y {in} -o {out}"},
    {FixtureFormat::ape, "ape", "jmac c2 {in} {out} > /dev/null"},
    {FixtureFormat::mpc, "mpc", "mpcenc --silent --overwrite --standard {in} {out} 2>/dev/null"},
};

const FormatRow& row_of(FixtureFormat format) {
  for (const auto& row : format_rows)
    if (row.format == format) return row;
  // Reached when an enumerator has no row in the table, so a new format needs a row before it can
  // be used.
  throw std::logic_error("unknown fixture format");
}

// The text in from must not be empty: an empty match is found at every position, and the loop
// would not end while to adds characters.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, because to may contain from. Quoting it's
  // replaces the quote at index 2 by four characters and goes on at index 6; resuming at 2 would
  // find the new quote again and never finish.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// These names travel in the job list as "style", so they have to agree with what the Python script
// accepts.
const char* style_name(TagStyle style) {
  switch (style) {
    case TagStyle::native: return "native";
    case TagStyle::none: return "none";
    case TagStyle::id3v23: return "id3v23";
    case TagStyle::id3v24: return "id3v24";
    case TagStyle::id3v1: return "id3v1";
    case TagStyle::id3v1_and_id3v24: return "id3v1+id3v24";
    case TagStyle::riff_info: return "riff_info";
  }
  return "native";
}

// An unset tag is left out of the object, while one set to an empty string is written as "". That
// difference lets a recipe ask for a field that is present but empty.
Json tags_json(const FixtureTags& tags) {
  Json out = Json::object();
  const std::pair<const char*, const std::optional<std::string>*> fields[] = {
      {"title", &tags.title}, {"artist", &tags.artist}, {"album_artist", &tags.album_artist},
      {"album", &tags.album}, {"date", &tags.date},     {"year", &tags.year},
      {"genre", &tags.genre}, {"bpm", &tags.bpm},       {"key", &tags.key}};
  // Each entry points at an optional, so one star tests whether it is set and two stars reach the
  // string.
  for (const auto& [name, value] : fields)
    if (*value) out[name] = **value;
  return out;
}

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::string extension_of(FixtureFormat format) { return row_of(format).extension; }

// Within single quotes the shell leaves every character alone except the quote itself, which is
// closed, escaped and reopened: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& text) { return "'" + replace_all(text, "'", "'\\''") + "'"; }

// The number in the message is the raw status from std::system. On POSIX an exit code of 1 shows
// as 256, and a command the shell cannot find, code 127, as 32512.
void run_tool(const std::string& command) {
  const int status = std::system(command.c_str());
  if (status != 0) throw std::runtime_error("fixture tool failed (" + std::to_string(status) + "): " + command);
}

AudioFixtures::AudioFixtures(fs::path work_dir) : work_(std::move(work_dir)) {
  // The folder must exist before sox runs, as the tone is written straight into it.
  fs::create_directories(work_);
  run_tool("sox -D -n -r 44100 -c 2 -b 16 " + shell_quote((work_ / "tone.wav").string()) +
           " synth 1 sine 440 vol 0.5");
}

AudioFixtures& AudioFixtures::shared() {
  // Declared before the fixtures so that it is destroyed after them. The fixtures last for the
  // whole process, so tests sharing them encode each format once.
  static TempDir dir;
  static AudioFixtures fixtures(dir.path());
  return fixtures;
}

const fs::path& AudioFixtures::base(FixtureFormat format) {
  if (auto it = bases_.find(format); it != bases_.end()) return it->second;
  const FormatRow& row = row_of(format);
  const fs::path out = work_ / (std::string("base.") + row.extension);
  std::string command = replace_all(row.encode, "{in}", shell_quote((work_ / "tone.wav").string()));
  run_tool(replace_all(command, "{out}", shell_quote(out.string())));
  // The path is remembered after the tool has succeeded, so a failed encoding is not taken for a
  // finished one on the next call.
  return bases_.emplace(format, out).first->second;
}

// Three seconds of quiet tone followed by three of noise give a variable-rate encoder two very
// different halves, so its bit rate shifts within the stream.
const fs::path& AudioFixtures::mpeg_stream(MpegStream kind) {
  if (auto it = mpeg_streams_.find(kind); it != mpeg_streams_.end()) return it->second;
  const fs::path source = work_ / "tone-then-noise.wav";
  // The joined source serves every kind of stream, so it is built by the first call and found on
  // disk by later ones.
  if (!fs::exists(source)) {
    const std::string tone = shell_quote((work_ / "quiet-tone.wav").string());
    const std::string noise = shell_quote((work_ / "noise.wav").string());
    run_tool("sox -D -n -r 44100 -c 2 -b 16 " + tone + " synth 3 sine 440 vol 0.3");
    run_tool("sox -D -n -r 44100 -c 2 -b 16 " + noise + " synth 3 whitenoise vol 0.5");
    run_tool("sox -D " + tone + " " + noise + " " + shell_quote(source.string()));
  }
  // In lame, -V 2 selects variable bit rate, -b 128 a constant one, and -t leaves out the info
  // header from which a reader could take the length.
  const char* options = kind == MpegStream::variable_with_header ? "-V 2"
                        : kind == MpegStream::variable_bare      ? "-V 2 -t"
                                                                 : "-b 128 -t";
  const fs::path out = work_ / ("stream-" + std::to_string(static_cast<int>(kind)) + ".mp3");
  run_tool(std::string("lame --quiet ") + options + " " + shell_quote(source.string()) + " " + shell_quote(out.string()));
  return mpeg_streams_.emplace(kind, out).first->second;
}

const std::string& AudioFixtures::jpeg_bytes() {
  if (!jpeg_) {
    const fs::path file = work_ / "cover.jpg";
    run_tool("convert -size 64x64 xc:orange -fill navy -draw 'circle 32,32 32,8' -strip " +
             shell_quote(file.string()));
    jpeg_ = read_all(file);
  }
  return *jpeg_;
}

// Leaving out the date and time chunks keeps timestamps out of the picture, which would otherwise
// change its bytes from run to run.
const std::string& AudioFixtures::png_bytes() {
  if (!png_) {
    const fs::path file = work_ / "cover.png";
    run_tool("convert -size 64x64 xc:teal -fill yellow -draw 'rectangle 16,16 48,48' "
             "-define png:exclude-chunks=date,time " +
             shell_quote(file.string()));
    png_ = read_all(file);
  }
  return *png_;
}

fs::path AudioFixtures::make(const fs::path& target, const FixtureRecipe& recipe) {
  make_many({{target, recipe}});
  return target;
}

// Collects every file into one job list and starts Python once, so many files in one call cost far
// less than repeated calls to make().
void AudioFixtures::make_many(const std::vector<std::pair<fs::path, FixtureRecipe>>& files) {
  Json jobs = Json::array();
  for (const auto& [target, recipe] : files) {
    if (target.has_parent_path()) fs::create_directories(target.parent_path());
    Json pictures = Json::array();
    for (const auto& picture : recipe.pictures) {
      // The counter is a member and is not reset between calls, so picture files never overwrite
      // one another within a work folder.
      const fs::path file = work_ / ("picture-" + std::to_string(picture_files_++));
      write_file(file, picture.bytes);
      pictures.push_back({{"file", file.string()}, {"mime", picture.mime}, {"type", picture.type}});
    }
    Json raw = Json::array();
    // Raw tags go out as a list of two-element arrays, which keeps their order and allows a
    // repeated key; object members would not.
    for (const auto& [key, value] : recipe.tags.raw) raw.push_back({key, value});
    // The first use of a format runs its encoder here, before the script starts.
    jobs.push_back({{"source", base(recipe.format).string()},
                    {"path", target.string()},
                    {"format", extension_of(recipe.format)},
                    {"style", style_name(recipe.style)},
                    {"tags", tags_json(recipe.tags)},
                    {"raw", raw},
                    {"pictures", pictures}});
  }
  const fs::path request = work_ / "jobs.json";
  write_file(request, Json{{"jobs", jobs}}.dump());
  // The jobs arrive on standard input from a file, so tag text needs no shell quoting and does not
  // count against the command-line limit.
  run_tool("/usr/bin/python3 " + shell_quote(std::string(TUNEGROVE_SOURCE_DIR) + "/tests/support/audio_fixtures.py") +
           " < " + shell_quote(request.string()));
}

// The version is the major number, 3 or 4, and decides how frame sizes are written.
std::string id3v2_tag_bytes(unsigned version, const std::vector<std::pair<std::string, std::string>>& frames) {
  // Sizes below 2^28 written syncsafe read the same in both versions while under 128.
  auto size_bytes = [&](std::size_t size, bool syncsafe) {
    std::string out(4, '\0');
    // Fills the four bytes from the last to the first. A size of 200 gives 00 00 01 48 syncsafe,
    // with seven bits per byte, and 00 00 00 C8 plain.
    for (int i = 3; i >= 0; --i) {
      out[static_cast<std::size_t>(i)] = static_cast<char>(syncsafe ? size & 0x7F : size & 0xFF);
      size >>= syncsafe ? 7 : 8;
    }
    return out;
  };
  std::string body;
  // The size covers the data alone, not the ten bytes of identifier, size and flags. An empty
  // frame is therefore a bare header with size zero.
  for (const auto& [id, data] : frames) body += id + size_bytes(data.size(), version >= 4) + std::string(2, '\0') + data;
  body.append(64, '\0');  // padding, as taggers leave it
  // The tag's own size is syncsafe in both versions. It counts frames and padding, but not these
  // ten header bytes.
  return std::string("ID3") + static_cast<char>(version) + std::string(2, '\0') + size_bytes(body.size(), true) + body;
}

std::vector<std::pair<std::string, std::string>> short_read_files(AudioFixtures& fx, const fs::path& work) {
  // Files of one format share a path, so the bytes are read back at once, before the next call
  // overwrites them.
  auto made = [&](FixtureFormat format, FixtureTags tags) {
    return read_file(fx.make(work / ("short-read." + extension_of(format)), {format, TagStyle::native, std::move(tags)}));
  };
  const std::string mp3 = read_file(fx.base(FixtureFormat::mp3));
  // Title and album artist are filled while artist, album and date are present but empty. The file
  // names these go under carry other words, so a test can tell which source a value came from.
  const FixtureTags empty_fields{.title = "Titre", .album_artist = "Groupe",
                                 .raw = {{"ARTIST", ""}, {"ALBUM", ""}, {"DATE", ""}}};
  // Its title and artist differ from those in the native tags behind it, which shows which of the
  // two tags a reader used.
  const std::string leading = id3v2_tag_bytes(4, {{"TIT2", id3v2_text("Titre ID3")}, {"TPE1", id3v2_text("Artiste ID3")}});
  return {
      {"empty frame v23.mp3",
       id3v2_tag_bytes(3, {{"TENC", ""}, {"TIT2", id3v2_text("Titre")}, {"TPE1", id3v2_text("Artiste")},
                           {"TALB", id3v2_text("Album")}, {"TYER", id3v2_text("2004")}}) + mp3},
      {"empty frames v24.mp3",
       id3v2_tag_bytes(4, {{"TENC", ""}, {"TIT2", id3v2_text("Titre")}, {"COMM", ""}, {"TPE1", id3v2_text("Artiste")},
                           {"TALB", id3v2_text("Album")}, {"TDRC", id3v2_text("2004-02")}}) + mp3},
      {"Nom Fichier - Titre Fichier.flac", made(FixtureFormat::flac, empty_fields)},
      {"Nom Fichier - Titre Fichier.ogg", made(FixtureFormat::ogg, empty_fields)},
      {"Nom Fichier - Titre Fichier.opus", made(FixtureFormat::opus, empty_fields)},
      {"variable bare.mp3", read_file(fx.mpeg_stream(MpegStream::variable_bare))},
      {"variable with header.mp3", read_file(fx.mpeg_stream(MpegStream::variable_with_header))},
      {"constant bare.mp3", read_file(fx.mpeg_stream(MpegStream::constant_bare))},
      {"id3 first.flac", leading + made(FixtureFormat::flac, {.title = "Titre FLAC", .artist = "Artiste FLAC"})},
      {"id3 first.aac", leading + read_file(fx.base(FixtureFormat::aac))},
      {"id3 first.ape", leading + made(FixtureFormat::ape, {.title = "Titre APE", .artist = "Artiste APE"})},
      {"id3 first.mpc", leading + made(FixtureFormat::mpc, {.title = "Titre MPC", .artist = "Artiste MPC"})},
  };
}

void write_with_junk(const fs::path& source, const fs::path& target, std::size_t junk_bytes) {
  std::string junk;
  static constexpr char pattern[] = "junk before the stream; ";
  while (junk.size() < junk_bytes) junk += pattern;
  // The pattern has 24 characters, so 30 junk bytes take two rounds, 48 characters, cut back to
  // exactly 30. With zero the target is a plain copy.
  junk.resize(junk_bytes);
  write_file(target, junk + read_all(source));
}

std::string pcm_wav_bytes(unsigned milliseconds) {
  const std::uint32_t rate = 8000;
  // One byte per sample makes this eight bytes per millisecond: 250 ms give 2000 bytes. The
  // product stays within 32 bits up to 536870 ms.
  const std::uint32_t data_size = rate * milliseconds / 1000;
  std::string out;
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  auto u16 = [&](std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
  };
  out += "RIFF";
  // The 36 counts what follows this field ahead of the samples: 4 for WAVE, 24 for the format
  // chunk and 8 for the data chunk's header.
  u32(36 + data_size);
  out += "WAVEfmt ";
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(rate);
  u32(rate);  // bytes per second
  u16(1);     // block align
  u16(8);     // bits per sample
  out += "data";
  u32(data_size);
  // Eight-bit PCM is unsigned, so 0x80 is the midpoint, which is silence; zero bytes would sit at
  // the lowest level.
  out.append(data_size, '\x80');
  return out;
}

// Replaces an existing target, so a test can put a different fixture at the same path.
void copy_fixture(const fs::path& source, const fs::path& target) {
  if (target.has_parent_path()) fs::create_directories(target.parent_path());
  fs::copy_file(source, target, fs::copy_options::overwrite_existing);
}

}  // namespace tg::test
