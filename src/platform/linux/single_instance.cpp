/*
 * Lets one instance per user run and passes the arguments of a second start to it over a Unix
 * socket. The instance that gets the file lock also listens; one that finds the lock taken has no
 * listening socket and calls hand_over instead. The sender writes a message, closes its sending
 * side to mark the end, and waits for one answer byte. The running side accepts the peer, collects
 * the message in a PeerReader until end of stream, then decodes and answers it. Both sides check
 * that the other process runs under the same user.
 */
#include "platform/single_instance.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/paths.h"

namespace varnholm::platform {

namespace {

constexpr std::string_view kTag = "varnholm-second-start-1";
// 262144 bytes. The reader enforces this; a longer message fails there and gets no answer.
constexpr std::size_t kMaxMessage = 256 * 1024;
constexpr int kIoTimeoutMs = 3000;
constexpr char kAck = 'k';
constexpr char kBusy = 'b';

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The path must fit with its terminating NUL, so a text as long as sun_path is already refused:
// with 108 bytes there, 107 characters fit.
bool make_address(const std::filesystem::path& path, sockaddr_un& addr) {
  const std::string text = path.string();
  if (text.size() >= sizeof addr.sun_path) return false;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return true;
}

// False covers both a timeout and a failed poll. A hang-up or socket error counts as ready, so the
// caller's next send or recv reports it.
bool wait_for(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  int rc;
  do rc = ::poll(&p, 1, timeout_ms);
  while (rc < 0 && errno == EINTR);
  return rc > 0;
}

// The timeout applies to each wait for buffer space, not to the whole message. MSG_NOSIGNAL turns
// a vanished peer into an error return instead of a SIGPIPE.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    if (!wait_for(fd, POLLOUT, kIoTimeoutMs)) return false;
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

long long monotonic_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// The uid comes from the kernel's record of the connection, not from anything the peer sends.
bool peer_uid(int fd, uid_t& uid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
    return false;
  uid = cred.uid;
  return true;
}

}  // namespace

// The layout is tag, NUL, working folder, then a NUL before every argument. A NUL inside the
// folder or an argument would be decoded as a separator.
std::string encode_second_start(const SecondStart& start) {
  std::string out(kTag);
  out.push_back('\0');
  out += start.cwd;
  for (const std::string& arg : start.args) {
    out.push_back('\0');
    out += arg;
  }
  return out;
}

// Splits at every NUL and keeps empty parts, so an empty argument survives: tag, "/home", "", "x"
// gives two arguments, the first of them empty. A message without arguments has exactly two parts.
tl::expected<SecondStart, std::string> decode_second_start(std::string_view message) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nul = message.find('\0', start);
    parts.emplace_back(message.substr(start, nul == std::string_view::npos ? nul : nul - start));
    if (nul == std::string_view::npos) break;
    start = nul + 1;
  }
  if (parts.size() < 2 || parts[0] != kTag)
    return tl::make_unexpected(std::string("not a second-start message"));
  SecondStart out;
  out.cwd = std::move(parts[1]);
  out.args.assign(std::make_move_iterator(parts.begin() + 2), std::make_move_iterator(parts.end()));
  return out;
}

// There are three results: an error, a lock that listens (this is the running instance), or a lock
// without a listening socket (another instance runs and the caller can hand over).
tl::expected<InstanceLock, std::string> InstanceLock::acquire(const std::filesystem::path& dir,
                                                              std::string_view app_id) {
  if (auto made = ensure_private_dir(dir); !made) return tl::make_unexpected(made.error());
  struct stat st {};
  // lstat does not follow a link, so a symbolic link in place of the folder is refused. The mask
  // rejects write access for group or others: 0755 passes, 0775 does not.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 0022) != 0)
    return tl::make_unexpected("runtime folder is not private: " + dir.string());

  // From here on, error returns clean up through the destructor of this object.
  InstanceLock lock;
  const auto lock_path = dir / (std::string(app_id) + ".lock");
  lock.socket_path_ = dir / (std::string(app_id) + ".sock");
  sockaddr_un addr{};
  if (!make_address(lock.socket_path_, addr))
    return tl::make_unexpected("runtime folder path too long: " + dir.string());

  lock.lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock.lock_fd_ < 0) return tl::make_unexpected(errno_text("open lock file"));
  if (::flock(lock.lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    // The descriptor is open but holds no lock, and listen_fd_ keeps its not-listening value,
    // which is what tells the caller.
    if (errno == EWOULDBLOCK) return lock;  // another instance runs: hand over
    return tl::make_unexpected(errno_text("lock"));
  }

  // We hold the lock, so any socket file left here belongs to an instance that is gone.
  ::unlink(lock.socket_path_.c_str());
  lock.listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (lock.listen_fd_ < 0) return tl::make_unexpected(errno_text("socket"));
  // The socket file gets its mode at bind: 0777 without 0177 leaves 0600. The mask belongs to the
  // whole process, so it is put back straight after.
  const mode_t old_mask = ::umask(0177);
  const int bound = ::bind(lock.listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old_mask);
  if (bound != 0 || ::listen(lock.listen_fd_, 16) != 0) {
    // The text is taken before close can change errno.
    std::string error = errno_text("listen");
    ::close(lock.listen_fd_);
    // Stops release from closing the same descriptor a second time.
    lock.listen_fd_ = -1;
    return tl::make_unexpected(error);
  }
  return lock;
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : lock_fd_(other.lock_fd_),
      listen_fd_(other.listen_fd_),
      socket_path_(std::move(other.socket_path_)) {
  // The source must give up both descriptors, or its destructor would remove the socket file and
  // drop the lock under the new owner.
  other.lock_fd_ = other.listen_fd_ = -1;
}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    release();
    lock_fd_ = other.lock_fd_;
    listen_fd_ = other.listen_fd_;
    socket_path_ = std::move(other.socket_path_);
    other.lock_fd_ = other.listen_fd_ = -1;
  }
  return *this;
}

InstanceLock::~InstanceLock() { release(); }

// The socket file goes while the lock is still held. In the reverse order a new instance could
// take the lock and bind, and this one would then delete its socket. A second start has no
// listening descriptor, so it leaves the running instance's file alone.
void InstanceLock::release() noexcept {
  if (listen_fd_ >= 0) {
    ::unlink(socket_path_.c_str());
    ::close(listen_fd_);
    listen_fd_ = -1;
  }
  if (lock_fd_ >= 0) {
    ::close(lock_fd_);
    lock_fd_ = -1;
  }
}

// Takes ownership of the descriptor. The deadline is fixed here and covers the whole message, so a
// peer that sends slowly does not extend it.
PeerReader::PeerReader(int fd, uid_t uid)
    : fd_(fd), uid_(uid), deadline_ns_(monotonic_ns() + kDeadlineMs * 1000000LL) {}

PeerReader::~PeerReader() {
  if (fd_ >= 0) ::close(fd_);
}

// Rounds up, so 1 ns left still gives 1 ms; rounding down would give a zero timeout while time
// remains.
int PeerReader::remaining_ms() const {
  const long long left = deadline_ns_ - monotonic_ns();
  return left <= 0 ? 0 : static_cast<int>((left + 999999) / 1000000);
}

// Reads until the socket is empty. Pending means wait and call again, Complete means the sender
// closed its sending side, and Failed covers errors, an expired deadline and an oversized message.
PeerReader::Status PeerReader::read_available() {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return remaining_ms() > 0 ? Status::Pending : Status::Failed;
    if (n < 0) return Status::Failed;
    if (n == 0) return Status::Complete;
    if (message_.size() + static_cast<std::size_t>(n) > kMaxMessage) return Status::Failed;
    message_.append(buf, static_cast<std::size_t>(n));
  }
}

// Meant for use after Complete, since it decodes whatever has been collected. A malformed message
// gets no answer byte, so the sender reports a missing acknowledgement. An empty busy function
// counts as not busy.
tl::expected<SecondStart, AcceptError> PeerReader::finish(
    const std::function<bool(const SecondStart&)>& busy) {
  auto start = decode_second_start(message_);
  if (!start)
    return tl::make_unexpected(AcceptError{AcceptError::Kind::Malformed, uid_, start.error()});
  // One byte into an empty socket buffer: never blocks (the socket is non-blocking anyway).
  const char answer = busy && busy(*start) ? kBusy : kAck;
  (void)::send(fd_, &answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  return std::move(*start);
}

// Does not wait: without a connection it returns NothingPending, also when a signal interrupts the
// call. On success the descriptor belongs to the returned reader.
tl::expected<std::unique_ptr<PeerReader>, AcceptError> InstanceLock::accept_peer() const {
  if (listen_fd_ < 0)
    return tl::make_unexpected(AcceptError{AcceptError::Kind::Io, 0, "not listening"});
  const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
      return tl::make_unexpected(
          AcceptError{AcceptError::Kind::NothingPending, 0, "no connection"});
    return tl::make_unexpected(AcceptError{AcceptError::Kind::Io, 0, errno_text("accept")});
  }
  uid_t uid = 0;
  if (!peer_uid(fd, uid)) {
    AcceptError e{AcceptError::Kind::Io, 0, errno_text("peer credentials")};
    ::close(fd);
    return tl::make_unexpected(e);
  }
  // A peer of another user is dropped before a single byte is read from it.
  if (uid != ::geteuid()) {
    ::close(fd);
    return tl::make_unexpected(
        AcceptError{AcceptError::Kind::PeerRefused, uid, "peer of another user"});
  }
  return std::make_unique<PeerReader>(fd, uid);
}

bool InstanceLock::wait_for_peer(std::chrono::milliseconds limit) const {
  if (listen_fd_ < 0) return false;
  // A negative limit becomes 0; passed on to poll it would mean waiting without end. The upper
  // bound is one minute.
  const auto ms = std::clamp<std::chrono::milliseconds::rep>(limit.count(), 0, 60'000);
  return wait_for(listen_fd_, POLLIN, static_cast<int>(ms));
}

// Blocking form of the accept, read and finish steps. It does not wait for a connection, so
// wait_for_peer comes first; after that it waits for data until the reader's deadline.
tl::expected<SecondStart, AcceptError> InstanceLock::accept_one(
    const std::function<bool(const SecondStart&)>& busy) const {
  auto reader = accept_peer();
  if (!reader) return tl::make_unexpected(reader.error());
  PeerReader& r = **reader;
  for (;;) {
    const auto status = r.read_available();
    if (status == PeerReader::Status::Complete) return r.finish(busy);
    if (status == PeerReader::Status::Failed || !wait_for(r.fd(), POLLIN, r.remaining_ms()))
      return tl::make_unexpected(
          AcceptError{AcceptError::Kind::Malformed, r.uid(), "incomplete message"});
  }
}

// Tries up to 100 times with 50 ms between tries, so a socket that does not appear is given up
// after about 5 seconds of pauses.
tl::expected<HandOverAnswer, std::string> InstanceLock::hand_over(const SecondStart& start) const {
  sockaddr_un addr{};
  if (!make_address(socket_path_, addr)) return tl::make_unexpected(std::string("bad socket path"));
  const std::string message = encode_second_start(start);
  std::string last_error = "the running instance does not answer";
  // The running instance may hold the lock a moment before its socket listens.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (attempt > 0) {
      const timespec pause{0, 50 * 1000 * 1000};
      ::nanosleep(&pause, nullptr);
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return tl::make_unexpected(errno_text("socket"));
    // Closes the socket at the end of every round, including those left by continue or return.
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{fd};
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      last_error = errno_text("connect");
      // No socket file yet, or no listener behind it, can be a passing state during start-up or
      // exit and is tried again. Errors outside this list end the attempt.
      if (errno == ENOENT || errno == ECONNREFUSED || errno == EAGAIN) continue;
      return tl::make_unexpected(last_error);
    }
    uid_t uid = 0;
    // Checked before sending, so the folder and arguments do not reach another user's process.
    if (!peer_uid(fd, uid) || uid != ::geteuid())
      return tl::make_unexpected(std::string("the instance socket belongs to another user"));
    // Closing the sending side is the end-of-message mark; without it the reader would stay
    // Pending until its deadline. The receiving side stays open for the answer.
    if (!write_all(fd, message) || ::shutdown(fd, SHUT_WR) != 0)
      return tl::make_unexpected(errno_text("send"));
    char ack = 0;
    // Allows 30 seconds, far more than a send step, because the other side answers after it has
    // read and judged the message.
    if (!wait_for(fd, POLLIN, 10 * kIoTimeoutMs) || ::recv(fd, &ack, 1, 0) != 1 ||
        (ack != kAck && ack != kBusy))
      return tl::make_unexpected(std::string("the running instance did not acknowledge"));
    return ack == kBusy ? HandOverAnswer::Busy : HandOverAnswer::Accepted;
  }
  return tl::make_unexpected(last_error);
}

}  // namespace varnholm::platform
