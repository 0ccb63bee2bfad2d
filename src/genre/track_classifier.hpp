#pragma once
// The genre of one audio track from its tag, its title and file name, and its artist credit.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "genre/genre_tree.hpp"

namespace tg {

class KnowledgeSlot;

/// The tag decides the parent; a title/file-name or artist match of the same family refines the
/// sub-genre, one of another family replaces it; "Sans genre" when nothing is found.
GenreMatch classify_track_genre(const KnowledgeSlot& knowledge, std::optional<std::string_view> tag_genre,
                                std::optional<std::string_view> title, std::string_view file_name,
                                std::optional<std::string_view> artist);

/// What a track's title, file name and artist say of its genre, whatever its tag: read once for a
/// track that is classified with more than one tag text (a scan's two passes).
struct TrackEvidence {
  std::optional<GenreMatch> by_name;
  std::optional<GenreMatch> by_artist;
};

/// What the artist lookups of track_evidence found for each artist text, for one run over many
/// tracks (a scan): the tracks of one artist are looked up once. The dictionary is read at an
/// artist's first track; a change to it later in the run is seen by the next run. Thread-safe.
class ArtistEvidence {
 public:
  struct Found {
    std::optional<GenreMatch> by_credit;  // the dictionary, then the built-in credits
    std::optional<GenreMatch> by_text;    // the whole-word search in the artist text
  };
  /// The lookups of `artist`, made by `look_up` the first time the text is met.
  template <class LookUp>
  Found find(std::string_view artist, LookUp look_up) {
    {
      std::lock_guard lock(mutex_);
      if (const auto it = found_.find(artist); it != found_.end()) return it->second;
    }
    Found found = look_up();
    std::lock_guard lock(mutex_);
    return found_.try_emplace(std::string(artist), std::move(found)).first->second;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, Found, std::less<>> found_;
};

TrackEvidence track_evidence(const KnowledgeSlot& knowledge, std::optional<std::string_view> title,
                             std::string_view file_name, std::optional<std::string_view> artist,
                             ArtistEvidence* artists = nullptr);

/// classify_track_genre of the track whose evidence this is.
GenreMatch classify_track_genre(const TrackEvidence& evidence, std::optional<std::string_view> tag_genre);

/// The tag's parent with the other match's sub-genre when both are of one family, else `other`.
GenreMatch refine_genre_match(const GenreMatch& tag_match, const GenreMatch& other);

/// True when the whole tag text is a name of the tag tables (an alias or a genre name), such as
/// "Films/Games" or "Singer/Songwriter", whose separators are part of the name.
bool is_known_tag_genre(std::string_view tag_genre);

/// The tag path alone: the tag tables, then the keyword scan; nothing for an unknown tag.
std::optional<GenreMatch> classify_tag_genre(std::string_view tag_genre);

}  // namespace tg
