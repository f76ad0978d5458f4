// Auto-clear logic against a fake clipboard with a virtual clock.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <optional>
#include <string>

#include "clipboard/clipboard.h"
#include "log/log.h"

namespace varnholm::clipboard {
namespace {

using platform::SecretString;

// Nothing in this fake happens by itself: timers fire only inside advance(), and with async_reads
// set, read callbacks run only inside answer_reads(). A test therefore decides the exact order of
// writes, timer checks and read answers.
class FakeBackend final : public Backend {
 public:
  // Clipboard content: text, or nullopt for "no text" (empty, or an image).
  std::optional<std::string> content;
  bool last_write_secret = false;
  // Stays in force until a test resets it. A failing write returns before it touches content or
  // last_write_secret, so the earlier text remains on the clipboard.
  std::optional<std::string> fail_write;  // error text of the next writes
  bool async_reads = false;               // answer reads only through answer_reads()
  int clears = 0;
  int reads = 0;

  tl::expected<void, std::string> write_text(std::string_view text, bool secret) override {
    if (fail_write) return tl::unexpected(*fail_write);
    content = std::string(text);
    last_write_secret = secret;
    return {};
  }
  // Counts the request, not the answer. Without async_reads, done runs before this call returns,
  // so callers must cope with being re-entered.
  void read_text(std::function<void(std::optional<SecretString>)> done) override {
    ++reads;
    if (async_reads) {
      queued_.push_back(std::move(done));
      return;
    }
    answer(done);
  }
  // Counts even when content is already empty, so a needless clear shows up in clears.
  bool clear() override {
    ++clears;
    content.reset();
    return true;
  }
  // Never calls fn directly, even for 0 seconds: such a timer is due at now_ and waits for the
  // next advance(), including advance(0). Ids only count up, so an id that has fired is not given
  // out again.
  TimerId schedule(std::uint64_t seconds, std::function<void()> fn) override {
    const TimerId id = next_id_++;
    timers_[id] = Timer{now_ + seconds, std::move(fn)};
    return id;
  }
  // Erasing an id that has already fired or been cancelled does nothing.
  void cancel(TimerId id) override { timers_.erase(id); }

  // Moves the virtual clock forward, firing due timers in time order (ties in creation order).
  void advance(std::uint64_t seconds) {
    const std::uint64_t until = now_ + seconds;
    // Searches afresh each round, because a callback may add or cancel timers. One it adds that
    // falls due by until still fires in this same call.
    for (;;) {
      auto due = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        // The map is walked in id order and the comparison is strict, so among equal times the
        // lowest id wins.
        if (it->second.at <= until && (due == timers_.end() || it->second.at < due->second.at)) {
          due = it;
        }
      }
      if (due == timers_.end()) break;
      // The clock stands at the timer's own due time while its callback runs. In advance(10) from
      // 0, a timer due at 4 that schedules 3 more seconds gets 7, not 13.
      now_ = due->second.at;
      // The function is moved out and its entry erased before the call, so the callback can change
      // timers_ freely and no longer counts as pending.
      auto fn = std::move(due->second.fn);
      timers_.erase(due);
      fn();
    }
    now_ = until;
  }
  void answer_reads() {
    // Empties the queue first: a read requested by one of these callbacks waits for the next
    // answer_reads() and cannot disturb the loop.
    auto queued = std::exchange(queued_, {});
    for (auto& done : queued) answer(done);
  }
  std::size_t pending_timers() const { return timers_.size(); }
  std::size_t queued_reads() const { return queued_.size(); }

 private:
  struct Timer {
    std::uint64_t at;
    std::function<void()> fn;
  };
  // Reports content as it is when the answer is given, not when the read was requested, so a
  // queued read sees later writes.
  void answer(const std::function<void(std::optional<SecretString>)>& done) {
    if (content) {
      done(SecretString(*content));
    } else {
      done(std::nullopt);
    }
  }
  std::uint64_t now_ = 0;
  TimerId next_id_ = 1;
  std::map<TimerId, Timer> timers_;
  std::deque<std::function<void(std::optional<SecretString>)>> queued_;
};

// The member order matters: clipboard is destroyed before backend, whose timers it still cancels
// on its way out.
class ClipboardTest : public ::testing::Test {
 protected:
  FakeBackend backend;
  Clipboard clipboard{backend};
  log::Capture capture;

  // A failed ASSERT_TRUE returns from this helper only; the calling test is marked as failed but
  // carries on.
  void write(std::string_view text, std::optional<std::uint64_t> ttl) {
    ASSERT_TRUE(clipboard_write_with_autoclear(clipboard, SecretString(text), ttl).has_value());
  }
  std::vector<std::uint64_t> cleared_events() const {
    std::vector<std::uint64_t> ttls;
    for (const auto& record : capture.records()) {
      if (record.message != "clipboard auto-cleared") continue;
      EXPECT_EQ(record.level, log::Level::Debug);
      EXPECT_EQ(record.target, "varnholm_lib::clipboard::cmd");
      EXPECT_EQ(record.fields.size(), 1u);
      EXPECT_EQ(record.fields.at(0).name, "ttl_secs");
      ttls.push_back(record.fields.at(0).value.get<std::uint64_t>());
    }
    return ttls;
  }
};

// No time-to-live means the default of 30 seconds, while an explicit 0 is kept as 0 and clears on
// the next loop pass, not during the write.
TEST_F(ClipboardTest, ClearsExactlyAtTheTimeToLive) {
  struct Case {
    std::optional<std::uint64_t> ttl;
    std::uint64_t effective;
  };
  for (const Case& c : {Case{std::nullopt, 30}, Case{5, 5}, Case{0, 0}, Case{1, 1}}) {
    SCOPED_TRACE(c.effective);
    FakeBackend b;
    Clipboard cb(b);
    log::Capture cap;
    ASSERT_TRUE(clipboard_write_with_autoclear(cb, SecretString("rAddress"), c.ttl));
    EXPECT_EQ(b.content, "rAddress");
    EXPECT_TRUE(b.last_write_secret);
    if (c.effective > 0) {
      // For 30 the clock stops at 29, where the text must remain, then moves to 30, where it must
      // be gone. This catches a timer that is early as well as one that is late.
      b.advance(c.effective - 1);
      EXPECT_EQ(b.content, "rAddress");
      EXPECT_TRUE(cb.pending());
      b.advance(1);
    } else {
      b.advance(0);  // the next main-loop iteration
    }
    EXPECT_EQ(b.content, std::nullopt);
    EXPECT_EQ(b.clears, 1);
    EXPECT_FALSE(cb.pending());
    ASSERT_EQ(cap.records().size(), 1u);
    EXPECT_EQ(cap.records()[0].fields.at(0).value.get<std::uint64_t>(), c.effective);
  }
}

// The first write is due at 30 and the second, made at 10, at 40. The text must survive 30 and go
// at 40.
TEST_F(ClipboardTest, OnlyTheLatestWriteMayClear) {
  write("first", 30);
  backend.advance(10);
  write("second", 30);
  backend.advance(20);  // first's time-to-live: another token is current
  EXPECT_EQ(backend.content, "second");
  EXPECT_EQ(backend.clears, 0);
  EXPECT_TRUE(clipboard.pending());
  backend.advance(10);
  EXPECT_EQ(backend.content, std::nullopt);
  EXPECT_EQ(cleared_events(), std::vector<std::uint64_t>{30});
}

// The timers are due at 30 and 40, and the clear comes at 30: writing the same text again does not
// extend its stay.
TEST_F(ClipboardTest, SameTextTwiceIsClearedByTheFirstTimer) {
  write("same", 30);
  backend.advance(10);
  write("same", 30);
  backend.advance(20);
  EXPECT_EQ(backend.content, std::nullopt);
  EXPECT_FALSE(clipboard.pending());
  // The user copies it again by hand; the second timer finds no token and leaves it.
  backend.content = "same";
  backend.advance(10);
  EXPECT_EQ(backend.content, "same");
  EXPECT_EQ(backend.clears, 1);
}

TEST_F(ClipboardTest, TheEventTellsTheTimeToLiveOfTheTimerThatCleared) {
  // The second write of the same text is pending with its own time-to-live when the first
  // write's timer clears: the event reports the first write's 30 seconds, not the second's 60.
  write("same", 30);
  backend.advance(10);
  write("same", 60);
  // Reaches 30, the first timer's due time; the second is not due until 70.
  backend.advance(20);
  EXPECT_EQ(backend.content, std::nullopt);
  EXPECT_EQ(cleared_events(), std::vector<std::uint64_t>{30});
}

TEST_F(ClipboardTest, WhatTheClipboardHoldsAtTheCheckDecides) {
  struct Case {
    const char* name;
    std::optional<std::string> at_check;
    bool cleared;
  };
  for (const Case& c : {Case{"other text copied", "something else", false},
                        Case{"same text copied by hand", "secret words", true},
                        Case{"trailing newline differs", "secret words\n", false},
                        Case{"no text (image)", std::nullopt, false}}) {
    SCOPED_TRACE(c.name);
    FakeBackend b;
    Clipboard cb(b);
    ASSERT_TRUE(clipboard_write_with_autoclear(cb, SecretString("secret words"), 5));
    // Set directly, not through the Clipboard, as another program would change it without notice.
    b.content = c.at_check;
    b.advance(5);
    EXPECT_EQ(b.clears, c.cleared ? 1 : 0);
    // In the image case content is empty either way, so only the clears count shows that nothing
    // was wiped.
    EXPECT_EQ(b.content, c.cleared ? std::nullopt : c.at_check);
    EXPECT_FALSE(cb.pending()) << "the token is dropped either way";
  }
}

TEST_F(ClipboardTest, NoClearNoEvent) {
  write("mine", 5);
  backend.content = "theirs";
  backend.advance(5);
  EXPECT_TRUE(cleared_events().empty());
}

TEST_F(ClipboardTest, FailedWriteAnswersTheErrorAndKeepsThePendingClear) {
  write("earlier", 10);
  backend.fail_write = "clipboard write failed";
  auto result = clipboard_write_with_autoclear(clipboard, SecretString("later"), 1);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "clipboard write failed");
  EXPECT_EQ(backend.pending_timers(), 1u) << "no timer for the failed write";
  backend.advance(10);
  EXPECT_EQ(backend.content, std::nullopt) << "the earlier write is still cleared";
}

// The first check starts at 5 and its answer comes after the second write, due at 10. Both texts
// are equal, so comparing text alone could not expose the stale answer.
TEST_F(ClipboardTest, AnswerThatArrivesAfterANewerWriteIsIgnored) {
  backend.async_reads = true;
  write("old", 5);
  backend.advance(5);  // the check is under way
  ASSERT_EQ(backend.queued_reads(), 1u);
  write("old", 5);  // the same text again, a fresh time-to-live
  backend.answer_reads();
  EXPECT_EQ(backend.content, "old");
  EXPECT_TRUE(clipboard.pending()) << "the stale answer must not drop the newer token";
  backend.advance(5);
  backend.answer_reads();
  EXPECT_EQ(backend.content, std::nullopt);
}

TEST_F(ClipboardTest, PendingClearRunsAtQuit) {
  struct Case {
    const char* name;
    bool pending;
    std::optional<std::string> at_quit;
    bool cleared;
  };
  for (const Case& c : {Case{"own text still there", true, "phrase", true},
                        Case{"something newer", true, "newer", false},
                        Case{"nothing pending", false, "phrase", false}}) {
    SCOPED_TRACE(c.name);
    FakeBackend b;
    Clipboard cb(b);
    if (c.pending) {
      ASSERT_TRUE(clipboard_write_with_autoclear(cb, SecretString("phrase"), 30));
    } else {
      b.content = "phrase";
    }
    b.content = c.at_quit;
    int done = 0;
    run_pending_clears(cb, [&] { ++done; });
    EXPECT_EQ(done, 1);
    EXPECT_EQ(b.clears, c.cleared ? 1 : 0);
    EXPECT_EQ(b.pending_timers(), 0u) << "timers are cancelled, no guard is left";
    // Goes past the 30-second timer and any guard, to show that neither reads again nor calls done
    // a second time.
    b.advance(60);
    EXPECT_EQ(b.reads, c.pending ? 1 : 0);
    EXPECT_EQ(done, 1);
  }
}

// The guard is 3 seconds: done is still 0 at 2 and becomes 1 at 3, although the read has not been
// answered.
TEST_F(ClipboardTest, QuitDoesNotWaitForeverForTheOwner) {
  backend.async_reads = true;
  write("phrase", 30);
  int done = 0;
  run_pending_clears(clipboard, [&] { ++done; });
  EXPECT_EQ(done, 0);
  backend.advance(2);
  EXPECT_EQ(done, 0);
  backend.advance(1);  // the guard
  EXPECT_EQ(done, 1);
  backend.answer_reads();  // a late answer still clears, but does not finish twice
  EXPECT_EQ(done, 1);
  EXPECT_EQ(backend.content, std::nullopt);
}

// Two different texts leave two timers, so the superseded one must be cancelled along with the
// current one.
TEST_F(ClipboardTest, DestroyingTheClipboardCancelsItsTimers) {
  FakeBackend b;
  {
    Clipboard cb(b);
    ASSERT_TRUE(clipboard_write_with_autoclear(cb, SecretString("x"), 5));
    ASSERT_TRUE(clipboard_write_with_autoclear(cb, SecretString("y"), 7));
  }
  EXPECT_EQ(b.pending_timers(), 0u);
}

// The zero time-to-live starts a read whose callback outlives cb inside b. The text still matches
// when the answer comes, yet nothing may be cleared.
TEST_F(ClipboardTest, ReadAnsweredAfterTheClipboardIsGoneIsHarmless) {
  FakeBackend b;
  b.async_reads = true;
  {
    Clipboard cb(b);
    ASSERT_TRUE(clipboard_write_with_autoclear(cb, SecretString("x"), 0));
    b.advance(0);
  }
  b.answer_reads();
  EXPECT_EQ(b.clears, 0);
}

}  // namespace
}  // namespace varnholm::clipboard
