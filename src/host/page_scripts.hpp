#pragma once
// The scripts the shell runs in the page before any of its own: the bridge object
// `window.__TUNEGROVE__` (commands, events, local-file addresses, folder picker, opener,
// dialogs), the link-click opener and the replacement of `alert` and `confirm`.

#include <string>
#include <string_view>

#include "host/dispatch.hpp"

namespace tg {

/// The whole page script over one transport (the bridge itself is src/host/bridge.js). A
/// transport is a script that declares `function makeTransport(settings)`, which answers null
/// (no bridge then) or `{ post(kind, body), send(kind, pieces), startEvents(deliver),
/// fileUrl(path), message(text, options), confirm(text, options) }`, where `post` resolves with
/// {ok: value} or {err: text} and `startEvents` resolves once events reach
/// `deliver(name, payload)`; `settings_json` is the JSON text of its `settings`.
std::string page_script(std::string_view transport, std::string_view settings_json = "{}");

/// A call's answer as the transports hand it to the page: {"ok":VALUE} or {"err":TEXT}.
std::string bridge_answer(const Reply& reply);

/// The transport of the --serve form (src/host/serve_transport.js): HTTP calls and an event
/// stream on the page's own origin, the page's own dialogs.
extern const std::string_view serve_transport_script;

}  // namespace tg
