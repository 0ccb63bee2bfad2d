#pragma once
// The --stdio form: one JSON request a line in, answers and events out, no window.

#include <iosfwd>

namespace tg {

class App;

/// Reads {"id":…,"cmd":"NAME","args":{…}} lines from `in` until its end, answers each as
/// {"id":…,"ok":VALUE} or {"id":…,"err":VALUE} and writes events as {"event":…,"payload":…}.
/// Waits for running calls at the end. `app` must have been set up.
int serve_stdio(App& app, std::istream& in);

}  // namespace tg
