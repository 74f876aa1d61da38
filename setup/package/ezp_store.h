// A package store held in memory: whole, or still being decoded while it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class EzpStore {
 public:
  virtual ~EzpStore() = default;
  // The store's full size, known from the start.
  std::size_t size() const { return size_; }
  // Its bytes; only the first ones WaitFor has accepted may be read.
  const std::uint8_t* data() const { return data_; }
  // Blocks until the first end bytes (end at most size()) are final; false when they never will be
  // (the rest of the store could not be decoded). A whole store has them all at once.
  virtual bool WaitFor(std::size_t end) const { return end <= size_; }
  // The reader will not read the bytes before end again: a store may give their memory back. Only
  // from the thread that reads, between reads.
  virtual void Release(std::size_t end) const { (void)end; }
  // Whether the bytes from begin on may still be read: none before an end given to Release may.
  virtual bool Kept(std::size_t begin) const {
    (void)begin;
    return true;
  }

 protected:
  EzpStore() = default;
  void Set(const std::uint8_t* data, std::size_t size) {
    data_ = data;
    size_ = size;
  }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// A store whose bytes are all there.
class EzpWholeStore final : public EzpStore {
 public:
  explicit EzpWholeStore(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) { Set(bytes_.data(), bytes_.size()); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Shared by the entries of the index it belongs to.
using EzpStoreBytes = std::shared_ptr<const EzpStore>;

inline EzpStoreBytes MakeEzpStore(std::vector<std::uint8_t> bytes) {
  return std::make_shared<const EzpWholeStore>(std::move(bytes));
}
