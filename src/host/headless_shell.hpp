#pragma once
// Shell facilities without a window: nothing is opened, each request is named on standard error.

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.hpp"

namespace tg {

class HeadlessShell : public ShellFacilities {
 public:
  void open_url(std::string_view url) override;
  void open_path(const std::filesystem::path& path) override;
  void reveal_path(const std::filesystem::path& path) override;
  void allow_local_folder(const std::filesystem::path& folder) override;

  /// Folders granted to the local-file scope so far.
  std::vector<std::filesystem::path> allowed_folders() const;
  /// Addresses the opener was asked to open so far.
  std::vector<std::string> opened_urls() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> allowed_;
  std::vector<std::string> opened_;
};

/// The event sink of the --stdio form (standard output).
EventSink& stdio_events();

}  // namespace tg
