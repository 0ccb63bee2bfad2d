/*
 * Reads artist records and related-artist genres through a SpotifyBulkReads window that is
 * refilled as answers come in. Cards are fetched in up to three stages: a test batch, the
 * remaining batches if the test worked, then a single request for each id without a record. The
 * stages share one ArtistCards, whose records show what is still missing and whose session_expired
 * flag stops new requests. Each loop first fills its window, then starts at most one request per
 * finished one, so the number in flight never grows beyond the first fill.
 */
#include "spotify_api/artist_fetch.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "core/text.hpp"
#include "net/http_client.hpp"
#include "spotify_api/bulk_reads.hpp"
#include "spotify_api/retry_rule.hpp"
#include "spotify_api/sync_progress.hpp"

namespace tg {

namespace {

// Ids come from Spotify's own answers; encoded (a no-op for real ids), one can never reach
// another path or query.
std::string batch_path(const std::vector<std::string>& ids, std::size_t from, std::size_t to) {
  // Takes the half-open range [from, to). Only the ids are encoded, so the commas between them
  // stay separators: ids a, b, c with range 0 to 2 give "ids=a,b".
  std::string path = "/v1/artists?ids=";
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) path += ',';
    path += percent_encode(ids[i]);
  }
  return path;
}

// Stores the records of a batch answer that have an id; false when the batch failed.
bool store_batch(ArtistCards& cards, const BulkRead& read) {
  if (!read.body) return false;
  auto answer = decode_spotify_answer<ArtistsResponse>(*read.body);
  // An answer that cannot be decoded counts as a failed batch, just like a request that failed.
  if (!answer) return false;
  // A record without an id cannot be matched to a request, so it is skipped and its id is asked
  // alone later.
  for (SpotifyArtist& artist : answer->artists)
    if (artist.id) cards.records.insert_or_assign(*artist.id, std::move(artist));
  return true;
}

void emit_artists(App& app, std::uint64_t done, std::uint64_t total, const std::string& label) {
  emit_sync_progress(app, "artists", done, total, label);
}

// The batch phase over the chunks after the test batch.
void fetch_batches(App& app, SpotifyBulkReads& reads, ArtistCards& cards, const std::vector<std::string>& ids) {
  const std::size_t n = ids.size();
  // The first chunk was the test batch. With 120 ids the chunks left are 50 to 100 and 100 to 120;
  // with 50 or fewer nothing starts and the loop below ends at once.
  std::size_t next = artist_batch_size;
  auto start_next = [&] {
    if (next >= n || cards.session_expired || spotify_wait_budget_spent()) return;
    const std::size_t to = std::min(n, next + artist_batch_size);
    reads.get(next, batch_path(ids, next, to));
    next = to;
  };
  for (std::size_t i = 0; i < artist_batches_in_flight; ++i) start_next();
  while (reads.pending() > 0) {
    for (const BulkRead& read : reads.wait()) {
      // Set before start_next runs, so that an expired session stops the refill in this same pass.
      // Answers already on their way are still collected.
      cards.session_expired = cards.session_expired || read.session_expired;
      // The result is ignored on purpose: the ids of a failed batch stay without a record and fall
      // to the single requests.
      store_batch(cards, read);
      emit_artists(app, cards.records.size(), n,
                   "Fiches Spotify en lots… " + std::to_string(cards.records.size()) + "/" + std::to_string(n));
      start_next();
    }
  }
}

void fetch_singles(App& app, SpotifyBulkReads& reads, ArtistCards& cards, const std::vector<std::string>& ids,
                   const std::vector<std::string>& missing) {
  const std::uint64_t n = ids.size();
  emit_artists(app, cards.records.size(), n,
               "Parallèle Spotify ×" + std::to_string(artist_singles_in_flight) + " — " +
                   std::to_string(missing.size()) + " fiches restantes…");
  // Goes on from the cards already held and counts failed requests too, so the progress keeps
  // moving. With 120 distinct ids and 100 cards held, it runs from 101 to 120.
  std::uint64_t counter = cards.records.size();
  std::size_t next = 0;
  auto start_next = [&] {
    if (next >= missing.size() || cards.session_expired || spotify_wait_budget_spent()) return;
    // The tag is the index into missing, which lets the answer be stored under the id that was
    // asked, even if the record carries a different one.
    reads.get(next, "/v1/artists/" + percent_encode(missing[next]));
    ++next;
  };
  for (std::size_t i = 0; i < artist_singles_in_flight; ++i) start_next();
  while (reads.pending() > 0) {
    for (const BulkRead& read : reads.wait()) {
      cards.session_expired = cards.session_expired || read.session_expired;
      std::optional<std::string> name;
      if (read.body) {
        // Any object reads as an artist with every member absent: one without id or name is none.
        if (auto artist = decode_spotify_answer<SpotifyArtist>(*read.body); artist && (artist->id || artist->name)) {
          if (artist->name && !artist->name->empty()) name = artist->name;
          cards.records.insert_or_assign(missing[read.tag], std::move(*artist));
        }
      }
      const std::uint64_t before = counter++;
      // Limits the events to the very first card, each multiple of five and the total. Starting
      // from 100 cards out of 120, they go out at 105, 110, 115 and 120.
      if (before == 0 || counter % 5 == 0 || counter == n) {
        const std::string count = std::to_string(counter) + "/" + std::to_string(n);
        emit_artists(app, counter, n, name ? "Fiche Spotify — " + *name + " · " + count : "Fiches artistes Spotify… " + count);
      }
      start_next();
    }
  }
}

}  // namespace

ArtistCards fetch_artist_cards(App& app, std::string_view access_token, const std::vector<std::string>& ids) {
  ArtistCards cards;
  const std::size_t n = ids.size();
  if (n == 0) return cards;
  emit_artists(app, 0, n, "Test du lot Spotify (si ça échoue, bascule artiste par artiste)…");

  // One runner for the whole call: the batch phase keeps itself to 6 of its 28 places.
  auto reads = SpotifyBulkReads::open(app, std::string(access_token), artist_singles_in_flight);
  // Without a runner the cards come back empty and the session is not marked as expired.
  if (!reads) return cards;
  reads->get(0, batch_path(ids, 0, std::min(n, artist_batch_size)));
  const std::vector<BulkRead> test = reads->wait();
  if (test.empty()) return cards;
  // Must be copied before the batch phase, whose start_next reads this flag.
  cards.session_expired = test.front().session_expired;
  // The test batch decides the mode: when it fails, every id goes alone.
  if (store_batch(cards, test.front())) fetch_batches(app, *reads, cards, ids);
  // Checked again because the batch phase may have ended on either condition; the cards gathered
  // so far are still returned.
  if (cards.session_expired || spotify_wait_budget_spent()) return cards;

  std::vector<std::string> missing;
  // After a failed test batch no id has a record, so this list holds them all and the single
  // requests do the whole job.
  for (const std::string& id : ids)
    if (!cards.records.contains(id)) missing.push_back(id);
  if (!missing.empty()) fetch_singles(app, *reads, cards, ids, missing);
  return cards;
}

RelatedArtistsSummary summarize_related_artists(std::string artist_id, const RelatedArtistsResponse* reply) {
  RelatedArtistsSummary summary{std::move(artist_id), {}, {}};
  if (reply == nullptr) return summary;
  // Genres are counted after trimming, so " pop" and "pop" share one entry, while a difference in
  // case keeps them apart. Counts of rock 3, pop 5 and jazz 3 rank as pop, jazz, rock.
  std::map<std::string, std::uint64_t, std::less<>> tally;
  for (const SpotifyArtist& artist : reply->artists) {
    if (artist.id && !artist.id->empty()) summary.ids.push_back(*artist.id);
    if (!artist.genres) continue;
    for (const std::string& genre : *artist.genres) {
      const std::string_view trimmed = trim_white_space(genre);
      if (!trimmed.empty()) ++tally[std::string(trimmed)];
    }
  }
  std::vector<std::pair<std::string, std::uint64_t>> ranked(tally.begin(), tally.end());
  // The map is in byte order already, so a stable sort by count keeps equal counts in it.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  for (std::size_t i = 0; i < ranked.size() && i < related_genres_kept; ++i) summary.genres.push_back(ranked[i].first);
  return summary;
}

// Each finished request gives one summary, an empty one if it failed. A spent wait budget also
// leaves ids unasked but does not turn the result false, so true alone does not prove that each id
// was handed over.
bool fetch_related_artists(App& app, std::string_view access_token, const std::vector<std::string>& ids,
                           const std::function<void(RelatedArtistsSummary)>& on_each) {
  bool expired = false;
  auto reads = SpotifyBulkReads::open(app, std::string(access_token), related_requests_in_flight);
  if (!reads) {
    // Without a runner each id still gets its empty summary, and the result is true because no
    // session expired.
    for (const std::string& id : ids) on_each(summarize_related_artists(id, nullptr));
    return true;
  }
  std::size_t next = 0;
  auto start_next = [&] {
    if (next >= ids.size() || expired || spotify_wait_budget_spent()) return;
    reads->get(next, "/v1/artists/" + percent_encode(ids[next]) + "/related-artists");
    ++next;
  };
  for (std::size_t i = 0; i < related_requests_in_flight; ++i) start_next();
  while (reads->pending() > 0) {
    for (const BulkRead& read : reads->wait()) {
      expired = expired || read.session_expired;
      std::optional<RelatedArtistsResponse> reply;
      if (read.body) {
        if (auto decoded = decode_spotify_answer<RelatedArtistsResponse>(*read.body)) reply = std::move(*decoded);
      }
      on_each(summarize_related_artists(ids[read.tag], reply ? &*reply : nullptr));
      start_next();
    }
  }
  return !expired;
}

RelatedArtistsSummary fetch_related_artists(App& app, std::string_view access_token, const std::string& id) {
  // Filled with the id beforehand, because the callback does not run when the wait budget is
  // already spent; the caller then gets an empty summary for the right artist.
  RelatedArtistsSummary summary{id, {}, {}};
  (void)fetch_related_artists(app, access_token, {id}, [&summary](RelatedArtistsSummary one) { summary = std::move(one); });
  return summary;
}

}  // namespace tg
