// A display object of the play scene's view, held so that constness reaches the object: the scene
// (through its own, non-const parts) changes the object and passes its handle on, while a reader of
// the const parts() can only look at the object and cannot keep or pass on its handle.
#pragma once
#include <memory>
#include <type_traits>
#include <utility>

namespace updraft {

template <class T>
class Shown {
 public:
  Shown() = default;
  Shown(std::shared_ptr<T> object) : object_(std::move(object)) {}  // from the object just made

  // The scene's side: the object, and its handle (also as a handle of a base class, such as the
  // display object a group inserts).
  T* operator->() { return object_.get(); }
  T& operator*() { return *object_; }
  T* get() { return object_.get(); }
  operator const std::shared_ptr<T>&() { return object_; }
  template <class U, class = std::enable_if_t<std::is_convertible_v<T*, U*>>>
  operator std::shared_ptr<U>() {
    return object_;
  }

  // A reader's side: the object, read-only.
  const T* operator->() const { return object_.get(); }
  const T& operator*() const { return *object_; }
  const T* get() const { return object_.get(); }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  std::shared_ptr<T> object_;
};

}  // namespace updraft
