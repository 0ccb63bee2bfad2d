#pragma once
// The artist dictionary shown as genre groups: one group per genre folder (compared with ASCII
// letters lowered) with its artist count, the sum of its likes and at most 48 names; the artists
// without a parent gather in "À classer", which always comes last. Summaries read a snapshot of
// the slot; only refresh_knowledge_summary reloads it first.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "genre/knowledge.hpp"
#include "core/record.hpp"

namespace tg {

class App;

/// The group of the artists that have no parent genre yet (both labels).
inline constexpr std::string_view unclassified_group_label = "À classer";

/// Names a group lists at most.
inline constexpr std::size_t group_name_limit = 48;

/// One genre group of the summary.
struct KnowledgeGroup {
  std::string genre;
  std::string folder;
  std::uint64_t artistCount = 0;
  std::uint32_t likes = 0;           // summed without wrapping: stops at the u32 maximum
  std::vector<std::string> artists;  // empty when the summary was built without names

  bool operator==(const KnowledgeGroup&) const = default;
};

/// The summary of the active dictionary.
struct KnowledgeSummary {
  std::optional<std::string> syncedAt;
  std::optional<std::string> displayName;
  std::uint64_t likedCount = 0;
  std::uint64_t artistCount = 0;
  std::uint64_t classifiedArtists = 0;
  std::vector<KnowledgeGroup> groups;

  bool operator==(const KnowledgeSummary&) const = default;
};

template <>
struct RecordFields<KnowledgeGroup> {
  static constexpr std::string_view name = "KnowledgeGroup";
  static constexpr bool write_only = true;
  static constexpr std::tuple fields{
      field("genre", &KnowledgeGroup::genre),
      field("folder", &KnowledgeGroup::folder),
      field("artistCount", &KnowledgeGroup::artistCount),
      field("likes", &KnowledgeGroup::likes),
      field("artists", &KnowledgeGroup::artists),
  };
};

template <>
struct RecordFields<KnowledgeSummary> {
  static constexpr std::string_view name = "KnowledgeSummary";
  static constexpr bool write_only = true;
  static constexpr std::tuple fields{
      field("syncedAt", &KnowledgeSummary::syncedAt),
      field("displayName", &KnowledgeSummary::displayName),
      field("likedCount", &KnowledgeSummary::likedCount),
      field("artistCount", &KnowledgeSummary::artistCount),
      field("classifiedArtists", &KnowledgeSummary::classifiedArtists),
      field("groups", &KnowledgeSummary::groups),
  };
};

/// The labels that place an artist in a group.
struct KnowledgeLabels {
  std::string genre;   // "Parent" or "Parent · Sub"
  std::string folder;  // "Parent" or "Parent\Sub"

  bool operator==(const KnowledgeLabels&) const = default;
};

/// Both labels "À classer" without a parent; the parent alone when the sub is empty or equals
/// the parent ignoring ASCII case; otherwise the parent joined with the sub.
KnowledgeLabels knowledge_group_label(const KnowledgeArtist& artist);

/// The header counts of `knowledge` with an empty group list.
KnowledgeSummary knowledge_counts(const Knowledge& knowledge);

/// The counts and the sorted groups of `knowledge`, with the first 48 names met in each group
/// when `with_names`.
KnowledgeSummary summarize_knowledge(const Knowledge& knowledge, bool with_names);

/// summarize_knowledge of the slot as it is now (no reload).
KnowledgeSummary build_knowledge_summary(App& app, bool with_names);

/// Reloads the active dictionary, classifies and stores what can be classified (a failed store
/// is dropped) and answers the summary with names. The local scan and lookup call it before
/// they classify tracks.
KnowledgeSummary refresh_knowledge_summary(App& app);

}  // namespace tg
