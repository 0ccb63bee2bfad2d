/*
 * Reads a file byte for byte in binary mode, then accepts it only as well-formed UTF-8.
 */
#include "core/text_file.hpp"

#include <fstream>
#include <iterator>

#include "core/text.hpp"

namespace tg {

std::optional<std::string> read_utf8_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An empty file passes both checks and gives an empty string.
  if (in.bad() || !is_valid_utf8(bytes)) return std::nullopt;
  return bytes;
}

}  // namespace tg
