// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the fuzz targets share: a headless machine with the run time on it, a reader that turns the fuzzer's
// bytes into arguments, and the checks that end the run as a crash when a property fails.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "card/card_runtime.h"
#include "hosts/headless/headless_host.h"
#include "platform/platform.h"
#include "session/session.h"

namespace korva::fuzz {

// A fresh machine for every input, so that one input cannot change what the next one finds.
struct FuzzMachine {
  explicit FuzzMachine(bool output_is_console = true);
  FuzzMachine(const FuzzMachine&) = delete;
  FuzzMachine& operator=(const FuzzMachine&) = delete;

  std::string output;  // standard output, byte for byte
  Session<HeadlessHost> session;
  HeadlessHost& host;
  Platform& platform;
  CardRuntime rt;
};

// Takes arguments from the front of the input; past its end every value reads as 0.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return at_ >= size_; }
  std::size_t left() const { return empty() ? 0 : size_ - at_; }

  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  template <class T>
  T value() {
    T v{};
    std::uint8_t raw[sizeof(T)] = {};
    for (std::uint8_t& b : raw) b = byte();
    std::memcpy(&v, raw, sizeof(T));
    return v;
  }
  // Up to n bytes, fewer at the end of the input.
  std::string_view bytes(std::size_t n) {
    const std::size_t k = n < left() ? n : left();
    const auto* p = reinterpret_cast<const char*>(data_ + at_);
    at_ += k;
    return {p, k};
  }
  std::string_view rest() { return bytes(left()); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Reports a broken property and aborts, which the fuzzer records as a crash with this input.
[[noreturn]] void fail(const char* what);
inline void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

// Runs a service call and gives the message it ended the program with, 0 when it returned. Any other message
// than the allowed ones is a failure.
template <class F>
MessageId raised(F&& call, std::initializer_list<MessageId> allowed) {
  MessageId id = 0;
  try {
    call();
  } catch (const ProgramEnd& end) {
    id = end.identifier();
    bool ok = false;
    for (MessageId a : allowed) ok = ok || a == id;
    if (!ok) fail(("an undocumented error " + std::to_string(id)).c_str());
  }
  return id;
}

}  // namespace korva::fuzz
