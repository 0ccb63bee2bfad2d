// The floor the folder scan is measured against: walk a folder and read each file's tags and
// audio properties with TagLib's FileRef, nothing else. Prints the seconds taken and the count.

#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "local/audio_meta.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: taglib_read_loop FOLDER\n");
    return 2;
  }
  tg::silence_tag_library_debug();
  const auto start = std::chrono::steady_clock::now();
  std::size_t files = 0, tagged = 0;
  std::size_t checksum = 0;  // keeps the reads from being optimised away
  for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[1])) {
    if (!entry.is_regular_file()) continue;
    TagLib::FileRef ref(entry.path().c_str(), true, TagLib::AudioProperties::Average);
    ++files;
    if (ref.isNull()) continue;
    if (const TagLib::Tag* tag = ref.tag()) {
      ++tagged;
      checksum += tag->title().size() + tag->artist().size() + tag->album().size() + tag->genre().size() +
                  tag->year();
      const TagLib::PropertyMap properties = ref.file()->properties();
      checksum += properties["BPM"].toString().size() + properties["INITIALKEY"].toString().size();
    }
    if (const TagLib::AudioProperties* audio = ref.audioProperties())
      checksum += static_cast<std::size_t>(audio->lengthInMilliseconds() + audio->bitrate());
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.3f %zu %zu %zu\n", seconds, files, tagged, checksum % 1000);
  return 0;
}
