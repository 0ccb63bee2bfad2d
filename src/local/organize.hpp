#pragma once
// `organize_local_library`: copies or moves the audio files of a scanned folder into one folder
// per genre under a destination, renaming them by title and artist, never replacing a file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "local/organize_records.hpp"

namespace tg {

class App;

inline constexpr std::string_view sensitive_destination_text = "Ce dossier système ou sensible ne peut pas être utilisé.";
inline constexpr std::string_view invalid_destination_text = "Chemin de destination invalide.";
inline constexpr std::string_view too_many_errors_text = "Trop d'erreurs, organisation interrompue.";
/// A run stops once this many problem lines are listed.
inline constexpr std::size_t organize_error_limit = 80;

/// Body of the long command: the session and unlock checks, then the root and the destination
/// through the path guard, then the file work on the blocking pool.
Result<OrganizeOutcome> organize_local_library(App& app, const std::string& root, const std::string& destination,
                                               OrganizeMode mode, std::optional<RenameMode> rename_mode,
                                               const std::vector<OrganizeTrack>& tracks);

/// The blocking job: each track in turn checked, given its genre folder and new name, then
/// copied or moved. Problems with single files become error lines; only a root or destination
/// that the guard refuses again fails the job.
Result<OrganizeOutcome> organize_files(const std::string& root, const std::string& destination,
                                       const std::vector<OrganizeTrack>& tracks, OrganizeMode mode,
                                       RenameMode rename_mode);

}  // namespace tg
