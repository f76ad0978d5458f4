// One running instance per user: a lock file and a Unix socket in the private runtime folder.
// The first start holds the lock and listens; a later start hands its arguments and working
// folder over the socket and ends. Only peers of the same user are accepted.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace varnholm::platform {

struct SecondStart {
  std::vector<std::string> args;  // the second start's argument list, program path first
  std::string cwd;                // its working folder
};

struct AcceptError {
  enum class Kind { PeerRefused, Malformed, Io, NothingPending };
  Kind kind;
  uid_t peer_uid = 0;   // for PeerRefused
  std::string message;  // short description, never the peer's data
};

// What the running instance answered a second start.
enum class HandOverAnswer {
  Accepted,  // it took the start over; the second start ends
  Busy,      // it is about to end (a background run) and asks the second start to take its place
};

// One accepted peer of this user whose message is read without ever blocking: the owner feeds
// it whenever its socket is readable, and gives up once the deadline (one second from the
// accept, for the whole message) has passed, however slowly the peer sends.
class PeerReader {
 public:
  enum class Status { Pending, Complete, Failed };
  static constexpr int kDeadlineMs = 1000;

  PeerReader(int fd, uid_t uid);
  PeerReader(const PeerReader&) = delete;
  PeerReader& operator=(const PeerReader&) = delete;
  ~PeerReader();
  int fd() const noexcept { return fd_; }
  uid_t uid() const noexcept { return uid_; }
  // Reads what the socket holds now. Failed: too long, a read error, or past the deadline.
  Status read_available();
  // Milliseconds left before the deadline (0 when it has passed).
  int remaining_ms() const;
  // After Complete: decodes the message and acknowledges it, or answers it "busy" when `busy`
  // says so.
  tl::expected<SecondStart, AcceptError> finish(
      const std::function<bool(const SecondStart&)>& busy = nullptr);

 private:
  int fd_;
  uid_t uid_;
  std::string message_;
  long long deadline_ns_;
};

class InstanceLock {
 public:
  // Takes the lock in `dir` (created 0700 when missing) for `app_id`. Finding another instance
  // is not an error: primary() then answers false and hand_over() is the way on.
  static tl::expected<InstanceLock, std::string> acquire(const std::filesystem::path& dir,
                                                         std::string_view app_id);

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

  bool primary() const noexcept { return listen_fd_ >= 0; }
  // The listening socket (non-blocking) to watch for readability; -1 when not primary.
  int listen_fd() const noexcept { return listen_fd_; }
  const std::filesystem::path& socket_path() const noexcept { return socket_path_; }

  // Primary: waits at most `limit` for a second start to knock; true when one is waiting. Not
  // primary: false at once.
  bool wait_for_peer(std::chrono::milliseconds limit) const;

  // Primary: takes one pending connection, checks that its peer is this user, reads the
  // second start's message and acknowledges it, or answers it "busy" when `busy` says so.
  // The whole message must arrive within PeerReader::kDeadlineMs.
  tl::expected<SecondStart, AcceptError> accept_one(
      const std::function<bool(const SecondStart&)>& busy = nullptr) const;
  // Primary: takes one pending connection of this user and answers its reader at once, without
  // reading anything; the caller feeds it from its main loop.
  tl::expected<std::unique_ptr<PeerReader>, AcceptError> accept_peer() const;

  // Not primary: sends the start to the running instance and waits for its acknowledgement
  // (the running instance may still be starting up; this retries for a few seconds).
  tl::expected<HandOverAnswer, std::string> hand_over(const SecondStart& start) const;

  // Gives the lock up (closes the socket and removes it), e.g. before a relaunch.
  void release() noexcept;

 private:
  InstanceLock() = default;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::filesystem::path socket_path_;
};

// The wire form of a second start (exposed for tests): a version tag, the working folder and
// the arguments, NUL-separated.
std::string encode_second_start(const SecondStart& start);
tl::expected<SecondStart, std::string> decode_second_start(std::string_view message);

}  // namespace varnholm::platform
