// Owners for secret material: passwords, phrases, seeds, chain codes, private keys and
// decrypted files. They cannot be copied by accident, and every byte they ever held (the
// whole capacity, spare room and small-string buffers included) is wiped when released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnholm::platform {

// Overwrites memory in a way the optimiser cannot drop.
void secure_wipe(void* data, std::size_t size) noexcept;

// Constant-time comparison of two equally long byte ranges (false when lengths differ).
bool constant_time_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept;

// Allocator that wipes every block before handing it back, so growth never leaves copies behind.
template <typename T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() noexcept = default;
  template <typename U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    secure_wipe(p, n * sizeof(T));
    std::allocator<T>{}.deallocate(p, n);
  }
  template <typename U>
  bool operator==(const WipingAllocator<U>&) const noexcept {
    return true;
  }
};

class SecretBytes {
 public:
  using Buffer = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

  SecretBytes() = default;
  explicit SecretBytes(std::size_t size) : data_(size, 0) {}
  SecretBytes(const std::uint8_t* data, std::size_t size) : data_(data, data + size) {}
  explicit SecretBytes(std::span<const std::uint8_t> bytes) : data_(bytes.begin(), bytes.end()) {}
  ~SecretBytes() = default;  // the allocator wipes the whole capacity

  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  SecretBytes(SecretBytes&& other) noexcept : data_(std::move(other.data_)) { other.data_.clear(); }
  SecretBytes& operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
      wipe();
      data_ = std::move(other.data_);
      other.data_.clear();
    }
    return *this;
  }

  // An explicit copy, for the few places that need two owners.
  SecretBytes clone() const { return SecretBytes(data_.data(), data_.size()); }

  std::uint8_t* data() noexcept { return data_.data(); }
  const std::uint8_t* data() const noexcept { return data_.data(); }
  std::size_t size() const noexcept { return data_.size(); }
  bool empty() const noexcept { return data_.empty(); }
  std::span<std::uint8_t> span() noexcept { return {data_.data(), data_.size()}; }
  std::span<const std::uint8_t> span() const noexcept { return {data_.data(), data_.size()}; }
  std::uint8_t& operator[](std::size_t i) noexcept { return data_[i]; }
  std::uint8_t operator[](std::size_t i) const noexcept { return data_[i]; }

  void resize(std::size_t size) { data_.resize(size, 0); }
  void append(std::span<const std::uint8_t> bytes) {
    data_.insert(data_.end(), bytes.begin(), bytes.end());
  }
  void push_back(std::uint8_t b) { data_.push_back(b); }
  // Wipes the contents and empties the buffer (capacity is kept, wiped).
  void wipe() noexcept {
    secure_wipe(data_.data(), data_.capacity());
    data_.clear();
  }

 private:
  Buffer data_;
};

class SecretString {
 public:
  using Buffer = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

  SecretString() = default;
  explicit SecretString(std::string_view text) : data_(text.data(), text.size()) {}
  ~SecretString() { wipe(); }

  SecretString(const SecretString&) = delete;
  SecretString& operator=(const SecretString&) = delete;
  SecretString(SecretString&& other) noexcept : data_(std::move(other.data_)) { other.wipe(); }
  SecretString& operator=(SecretString&& other) noexcept {
    if (this != &other) {
      wipe();
      data_ = std::move(other.data_);
      other.wipe();
    }
    return *this;
  }

  SecretString clone() const { return SecretString(view()); }

  std::string_view view() const noexcept { return {data_.data(), data_.size()}; }
  const char* c_str() const noexcept { return data_.c_str(); }
  const char* data() const noexcept { return data_.data(); }
  char* data() noexcept { return data_.data(); }
  std::size_t size() const noexcept { return data_.size(); }
  bool empty() const noexcept { return data_.empty(); }
  std::span<const std::uint8_t> bytes() const noexcept {
    return {reinterpret_cast<const std::uint8_t*>(data_.data()), data_.size()};
  }

  void append(std::string_view text) { data_.append(text.data(), text.size()); }
  void push_back(char c) { data_.push_back(c); }
  void reserve(std::size_t n) { data_.reserve(n); }
  // Wipes every byte the string owns, including the in-object small-string buffer.
  void wipe() noexcept {
    secure_wipe(data_.data(), data_.capacity() + 1);
    data_.clear();
  }

  bool operator==(const SecretString& other) const noexcept;

 private:
  Buffer data_;
};

// Wipes a std::string in place (for JSON texts that carried a secret) and empties it.
void wipe_string(std::string& text) noexcept;

}  // namespace varnholm::platform
