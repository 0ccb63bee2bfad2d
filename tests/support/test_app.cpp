/*
 * Builds an application on a private data folder and turns its callback answers into plain return
 * values. The data folder and environment variable are set before the application is constructed,
 * and its events go to a recorder guarded by a mutex. Calls block on a future until the reply
 * arrives, and two helpers unpack that reply while checking whether it resolved.
 */
#include "support/test_app.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <future>

#include "startup/setup.hpp"

namespace tg::test {

void RecordingEvents::emit(std::string_view event, std::string payload_json) {
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(event), std::move(payload_json)});
}

std::vector<RecordedEvent> RecordingEvents::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<RecordedEvent> RecordingEvents::named(std::string_view event) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedEvent> out;
  for (const auto& e : events_)
    if (e.name == event) out.push_back(e);
  return out;
}

void RecordingEvents::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

ScopedDataHome::ScopedDataHome() {
  if (const char* old = std::getenv("XDG_DATA_HOME")) {
    // Copied, because the setenv below may invalidate the pointer from getenv. The flag tells a
    // variable set to empty from one not set.
    saved_ = old;
    had_saved_ = true;
  }
  ::setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
}

ScopedDataHome::~ScopedDataHome() {
  if (had_saved_) ::setenv("XDG_DATA_HOME", saved_.c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
}

TestApp::TestApp(bool run_setup) : app(std::make_unique<App>(events, shell)) {
  if (run_setup) {
    auto ready = setup_app(*app);
    if (!ready) ADD_FAILURE() << "setup failed: " << ready.error();
  }
}

// The application goes first, while the events, the shell and the data folder it uses still exist.
TestApp::~TestApp() { app.reset(); }

Reply TestApp::call_in(std::span<const Command> table, std::string_view name, const Json& args) {
  auto promise = std::make_shared<std::promise<Reply>>();
  auto answer = promise->get_future();
  auto once = std::make_shared<std::once_flag>();
  // The promise is shared with the callback, so it stays valid however long the callback is kept.
  // Only the first reply is stored; a second fails the test.
  auto respond = [promise, once](Reply reply) {
    bool first = false;
    std::call_once(*once, [&] { first = true; });
    if (first) promise->set_value(std::move(reply));
    else ADD_FAILURE() << "a call was answered twice";
  };
  // An unknown name gets its rejection here, since waiting on the future would never end.
  if (!dispatch_command(*app, table, name, args, respond)) return Reply::reject(command_not_found(name));
  return answer.get();
}

Reply TestApp::call(std::string_view name, const Json& args) {
  Reply reply;
  auto promise = std::make_shared<std::promise<Reply>>();
  auto answer = promise->get_future();
  handle_call(*app, name, args, [promise](Reply r) { promise->set_value(std::move(r)); });
  return answer.get();
}

Json ok_value(const Reply& reply) {
  EXPECT_TRUE(reply.ok) << "rejected: " << reply.json;
  return Json::parse(reply.json, nullptr, false);
}

std::string err_text(const Reply& reply) {
  EXPECT_FALSE(reply.ok) << "resolved: " << reply.json;
  Json value = Json::parse(reply.json, nullptr, false);
  // A JSON string is returned without its quotes and escapes, anything else as its raw text.
  return value.is_string() ? value.get<std::string>() : reply.json;
}

}  // namespace tg::test
