// Stopping a burn: aborting it or destroying the component ends every wait
// of the burn at once, whatever the drive answers; and a write-done handler
// may start the next burn or destroy the component on either thread.

#include <algorithm>
#include <future>

#include "tests/burner/burn_fixture.h"

namespace pictova::burner {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::BurnTest;
using testing::FilesImage;

class BurnStopTest : public BurnTest {
 protected:
  std::unique_ptr<FilesImage> Sources() {
    pictova::test::WriteFile(Path("one.bin"), std::string(3 * 1024 * 1024, '1'));
    return std::make_unique<FilesImage>(
        std::vector<FilesImage::Source>{{Path("one.bin").string(), 3 * 1024 * 1024}});
  }
  // A drive's real waits: 5 s between polls up to 30 minutes, write
  // retries every 100 ms up to 5000 times.
  static TBurnTimings RealWaits() { return TBurnTimings{}; }

  // Counts the drive's refusals of `opcode`; `arm`, when given, runs once at
  // the first WRITE(10) that goes through.
  class Refusals {
   public:
    Refusals(TSimDrive& drive, std::uint8_t opcode, std::function<void()> arm = nullptr) {
      drive.SetCommandHook([this, opcode, arm](const TSimCommand& c) {
        if (arm && c.opcode() == 0x2A && c.ok && !armed_) {
          armed_ = true;
          arm();
        }
        if (c.opcode() != opcode || c.ok) return;
        std::lock_guard lock(mu_);
        ++count_;
        cv_.notify_all();
      });
    }
    bool WaitFor(int times) {
      std::unique_lock lock(mu_);
      return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return count_ >= times; });
    }

   private:
    std::mutex mu_;
    std::condition_variable cv_;
    int count_ = 0;
    bool armed_ = false;  // only the write thread reads and sets it
  };
};

// Drives stuck for good: "not ready, operation in progress" to every poll
// from the close on (polled every 5 s for up to 30 minutes), or "long write
// in progress" to every WRITE (retried every 100 ms up to 5000 times). An
// abort or the component's destruction ends the burn within moments.
TEST_F(BurnStopTest, AStuckDriveLetsTheBurnStopAtOnce) {
  struct Case {
    const char* name;
    TSimMedium medium;
    std::uint8_t opcode;  // refused for good
    std::uint8_t ascq;
    bool from_first_write;
    int refusals;  // seen before the burn is stopped
  } cases[] = {{"polls after the close", TSimMedium::kDvdPlusR, 0x51, 0x07, true, 1},
               {"writes", TSimMedium::kCdR, 0x2A, 0x08, false, 2}};
  for (const Case& c : cases) {
    for (bool destroy : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.name << (destroy ? ", destroyed" : ", aborted"));
      done_ = {};
      auto drive = NewDrive(c.medium);
      auto burner = NewComponent(drive, Sources());
      burner->SetTimings(RealWaits());
      ASSERT_GT(burner->BuildImageLayout(), 0u);
      auto inject = [sim = drive.get(), c] { sim->InjectSense(c.opcode, 0x02, 0x04, c.ascq, -1); };
      if (!c.from_first_write) inject();
      Refusals refusals(*drive, c.opcode, c.from_first_write ? inject : std::function<void()>());
      ASSERT_TRUE(burner->StartBurn());
      ASSERT_TRUE(refusals.WaitFor(c.refusals));
      const auto start = Clock::now();
      if (destroy) {
        burner.reset();
      } else {
        burner->AbortBurn();
        ASSERT_TRUE(
            loop_.PumpUntil([this] { return done_.calls > 0; }, std::chrono::seconds(20)));
        EXPECT_TRUE(done_.failed);
        EXPECT_EQ(burner->ErrorText(), "The burn was stopped.");
      }
      EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
      drive->SetCommandHook(nullptr);
      if (!destroy) {  // the next burn is not stopped by the last one's abort
        drive->ClearInjections();
        burner->SetTimings(testing::FastTimings());
        done_ = {};
        ASSERT_TRUE(burner->StartBurn());
        ASSERT_TRUE(WaitForWriteDone());
        EXPECT_FALSE(done_.failed) << burner->ErrorText();
      }
      burner.reset();
      EXPECT_EQ(done_.calls, destroy ? 0 : 1);
      fs::remove(Path("disc.img"));
    }
  }
}

// The format StartBurn waits for on the caller's thread stops too.
TEST_F(BurnStopTest, AbortEndsTheFormatWaitOfStartBurn) {
  auto drive = NewDrive(TSimMedium::kDvdRw);
  auto burner = NewComponent(drive, Sources());
  burner->SetTimings(RealWaits());
  ASSERT_GT(burner->BuildImageLayout(), 0u);
  drive->InjectSense(0x51, 0x02, 0x04, 0x04, -1);  // format in progress, forever
  Refusals refusals(*drive, 0x51);
  std::thread user([&] {
    refusals.WaitFor(2);  // the disc information before the format, then its first poll
    burner->AbortBurn();
  });
  const auto start = Clock::now();
  EXPECT_FALSE(burner->StartBurn());
  user.join();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(done_.calls, 1);
  EXPECT_TRUE(done_.failed);
  drive->SetCommandHook(nullptr);
}

// The first write-done starts a second burn from inside the handler, the
// second destroys the component: with no main-thread call both run on the
// write thread, which must not wait for itself.
TEST_F(BurnStopTest, AWriteDoneHandlerMayStartTheNextBurnOrDestroyTheComponent) {
  for (bool on_write_thread : {true, false}) {
    SCOPED_TRACE(on_write_thread ? "on the write thread" : "through the main loop");
    auto drive = NewDrive(TSimMedium::kCdR);
    std::unique_ptr<TDAZEvuvezUdi> burner = NewComponent(drive, Sources());
    if (on_write_thread) burner->SetMainThreadCall(nullptr);
    ASSERT_GT(burner->BuildImageLayout(), 0u);
    std::promise<void> finished;
    int calls = 0;
    bool second_started = false;
    std::vector<bool> results;
    burner->OnWriteDone = [&](const void*, bool failed) {
      results.push_back(failed);
      if (++calls == 1) {
        second_started = burner->StartBurn();
        if (!second_started) finished.set_value();
      } else {
        burner.reset();
        finished.set_value();
      }
    };
    ASSERT_TRUE(burner->StartBurn());
    auto future = finished.get_future();
    if (on_write_thread) {
      ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    } else {
      ASSERT_TRUE(loop_.PumpUntil(
          [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
          std::chrono::seconds(60)));
    }
    EXPECT_TRUE(second_started);
    EXPECT_EQ(results, (std::vector<bool>{false, false}));
    EXPECT_EQ(burner, nullptr);
    EXPECT_EQ(drive->Sessions().size(), 2u);
    fs::remove(Path("disc.img"));
  }
}

}  // namespace
}  // namespace pictova::burner
