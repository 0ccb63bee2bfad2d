// Build-time packer: Brotli-compresses the page build into a C++ table, beside the fixed
// configuration text and the window icon, so the executable needs no file at run time.
//   asset_pack OUT.cpp CONFIG.json ICON.png DIST_DIR

#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string compress(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("brotli compression failed");
  out.resize(size);
  return out;
}

void write_array(std::ostream& out, const std::string& name, const std::string& bytes) {
  out << "alignas(16) constexpr unsigned char " << name << "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) out << "\n   ";
    out << ' ' << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
  }
  if (bytes.empty()) out << " 0";
  out << "\n};\n";
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc != 5) {
    std::cerr << "usage: asset_pack OUT.cpp CONFIG.json ICON.png DIST_DIR\n";
    return 2;
  }
  const fs::path output = argv[1];
  const fs::path dist = argv[4];

  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dist))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());

  std::ostringstream out;
  out << "// Generated at build time from the page build and config/: do not edit.\n"
      << "#include \"host/assets.hpp\"\n\nnamespace tg {\n\nnamespace {\n\n";
  std::ostringstream rows;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string bytes = read_all(files[i]);
    const std::string name = "asset_" + std::to_string(i);
    write_array(out, name, compress(bytes));
    std::string path = "/" + fs::relative(files[i], dist).generic_string();
    rows << "    {\"" << path << "\", " << name << ", sizeof " << name << ", " << bytes.size() << "},\n";
  }
  out << "\nconstexpr EmbeddedAsset table[] = {\n" << rows.str() << "};\n\n";
  write_array(out, "config_text", read_all(argv[2]));
  write_array(out, "window_icon", read_all(argv[3]));
  out << "\n}  // namespace\n\n"
      << "std::span<const EmbeddedAsset> embedded_assets() { return table; }\n\n"
      << "std::string_view embedded_app_config() {\n"
      << "  return {reinterpret_cast<const char*>(config_text), sizeof config_text};\n}\n\n"
      << "std::span<const unsigned char> embedded_window_icon() { return window_icon; }\n\n"
      << "}  // namespace tg\n";

  fs::create_directories(output.parent_path());
  std::ofstream file(output, std::ios::binary | std::ios::trunc);
  file << out.str();
  return file ? 0 : 1;
} catch (const std::exception& e) {
  std::cerr << "asset_pack: " << e.what() << '\n';
  return 1;
}
