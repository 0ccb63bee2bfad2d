#pragma once
// Damaged copies of a good audio file, as interrupted downloads, bad disks and broken taggers
// leave them: truncations, changed bytes, and the format's own sizes made tiny or too large.
// Shared by the reader's tests and the fuzz seeds.

#include <string>
#include <vector>

#include "support/audio_fixtures.hpp"

namespace tg::test {

struct DamagedFile {
  std::string name;  // what was done, usable as a file name
  std::string bytes;
};

/// Every damaged copy of `good` (a file of `format`), in a fixed order; the same bytes each run.
std::vector<DamagedFile> damaged_copies(FixtureFormat format, const std::string& good);

/// The file of `format` with tags of every item and a JPEG cover (where the format holds one),
/// so that damage reaches every reader path.
FixtureRecipe fully_tagged(FixtureFormat format, AudioFixtures& fixtures);

}  // namespace tg::test
