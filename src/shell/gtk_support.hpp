#pragma once
// Small helpers of the window shell: owning GLib handles and the road to the GTK thread.

#include <glib-object.h>
#include <glib.h>

#include <functional>
#include <memory>
#include <string>

namespace tg::shell {

struct GObjectRelease {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};

/// A GObject reference owned by the holder (adopts the reference it is given).
template <class T>
using GRef = std::unique_ptr<T, GObjectRelease>;

template <class T>
GRef<T> adopt(T* object) {
  return GRef<T>(object);
}

template <class T>
GRef<T> share(T* object) {
  if (object != nullptr) g_object_ref(object);
  return GRef<T>(object);
}

/// A string that GLib allocated, freed with g_free.
struct GFreeRelease {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GText = std::unique_ptr<char, GFreeRelease>;

inline std::string text_of(const GText& text) { return text ? std::string(text.get()) : std::string(); }

/// Runs `job` on the GTK thread from its main loop; callable from any thread.
inline void on_gtk_thread(std::function<void()> job) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(job)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace tg::shell
