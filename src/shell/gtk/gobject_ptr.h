#pragma once

#include <glib-object.h>

#include <memory>

namespace ew {

template <auto Release>
struct ReleaseWith {
  template <class T>
  void operator()(T* object) const {
    Release(object);
  }
};

// Owns one reference to a GLib, GTK or WebKit object, or one GLib allocation, and gives it back
// with Release when it goes: g_object_unref for objects, the type's own unref or free otherwise.
template <class T, auto Release = g_object_unref>
using GObjectPtr = std::unique_ptr<T, ReleaseWith<Release>>;

}  // namespace ew
