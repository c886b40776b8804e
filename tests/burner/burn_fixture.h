#pragma once
// A burner component on a simulated drive, a staging tree, and a way to
// wait for the end of a burn on the test's own thread (the write-done event
// is posted to a queue the test pumps, as an event loop would).

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "burner/burner_component.h"
#include "tests/burner/files_image.h"
#include "tests/burner/sim_fixture.h"

namespace pictova::burner::testing {

namespace fs = std::filesystem;

class MainLoop {
 public:
  TMainThreadCall Poster() {
    return [this](std::function<void()> fn) {
      std::lock_guard lock(mu_);
      queue_.push_back(std::move(fn));
      cv_.notify_all();
    };
  }
  // Runs posted calls until `until` holds or the time is up.
  bool PumpUntil(const std::function<bool()>& until, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!until()) {
      std::unique_lock lock(mu_);
      if (!cv_.wait_until(lock, end, [&] { return !queue_.empty(); })) return until();
      auto fn = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      fn();
    }
    return true;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
};

struct WriteDoneRecord {
  int calls = 0;
  bool failed = false;
  const void* sender = nullptr;
  std::thread::id thread;
};

class BurnTest : public pictova::test::ScratchTest {
 protected:
  // The staging tree the photo editor would leave behind.
  fs::path MakeStaging() {
    fs::path root = Path("staging");
    fs::create_directories(root / "Holiday 2004" / "Beach");
    fs::create_directories(root / "Été" / "Ünïcode");
    fs::create_directories(root / "deep" / "x" / "y");
    pictova::test::WriteFile(root / "notes.txt", "burnt by a test\n");
    pictova::test::WriteFile(root / "README", "no extension\n");
    pictova::test::WriteFile(root / "empty.dat", "");
    pictova::test::WriteFile(root / "Été" / "Ünïcode" / "café.txt", "crème brûlée\n");
    pictova::test::WriteFile(root / "deep" / "x" / "y" / "z.txt", std::string(5000, 'z'));
    std::mt19937 rng(1234);
    std::vector<std::uint8_t> photo(3 * 1024 * 1024 + 777);
    for (auto& b : photo) b = static_cast<std::uint8_t>(rng());
    pictova::test::WriteBytes(root / "Holiday 2004" / "Beach" / "IMG_0001.JPG", photo);
    return root;
  }

  std::shared_ptr<TSimDrive> NewDrive(TSimMedium medium) {
    auto drive = std::make_shared<TSimDrive>(medium, Path("disc.img").string());
    drive->SetBackgroundPolls(2);
    return drive;
  }

  // A component on `drive`, scanned and selected as the burn dialog does.
  std::unique_ptr<TDAZEvuvezUdi> NewComponent(std::shared_ptr<TSimDrive> drive,
                                              std::unique_ptr<TDiscImageSource> image) {
    auto bus = std::make_shared<TSimScsiBus>();
    platform::ScsiDriveInfo info;
    info.path = "/dev/sr0";
    info.address_known = true;
    bus->Add(drive, info);
    auto c = std::make_unique<TDAZEvuvezUdi>(std::move(image), bus);
    c->SetTimings(FastTimings());
    c->SetMainThreadCall(loop_.Poster());
    c->OnWriteDone = [this](const void* sender, bool failed) {
      ++done_.calls;
      done_.failed = failed;
      done_.sender = sender;
      done_.thread = std::this_thread::get_id();
    };
    EXPECT_TRUE(c->ScanDevices(""));
    EXPECT_TRUE(c->SelectDevice(0));
    EXPECT_TRUE(c->TestUnitReady());
    return c;
  }

  bool WaitForWriteDone() {
    return loop_.PumpUntil([this] { return done_.calls > 0; }, std::chrono::seconds(60));
  }

  MainLoop loop_;
  WriteDoneRecord done_;
};

}  // namespace pictova::burner::testing
