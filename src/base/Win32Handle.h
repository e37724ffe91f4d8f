#pragma once
// Windows only: a kernel handle that closes itself. It holds the handle as a plain pointer so
// that a header declaring one needs no <windows.h>; the calls live in Win32Platform.cpp.

namespace adccal {

class Win32Handle {
public:
  Win32Handle() = default;
  // Takes the handle a Create… call returned, INVALID_HANDLE_VALUE and null included.
  explicit Win32Handle(void* handle);
  ~Win32Handle() { Close(); }
  Win32Handle(const Win32Handle&) = delete;
  Win32Handle& operator=(const Win32Handle&) = delete;
  Win32Handle(Win32Handle&& other) noexcept : handle_(other.Release()) {}
  Win32Handle& operator=(Win32Handle&& other) noexcept;

  bool Valid() const { return handle_ != nullptr; }
  void* Get() const { return handle_; }
  // Closes it now; false when the system reported an error (a write-back that failed).
  bool Close();

private:
  void* Release() {
    void* handle = handle_;
    handle_ = nullptr;
    return handle;
  }
  void* handle_ = nullptr;   // null when there is none: INVALID_HANDLE_VALUE is kept as null
};

}  // namespace adccal
