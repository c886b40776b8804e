// Failure paths of a burn: vanished and shrunken sources, drives that are
// becoming ready, stuck or failing, appended sessions on rewritable media,
// and the component's own thread ownership.

#include <algorithm>

#include "tests/burner/burn_fixture.h"

namespace pictova::burner {
namespace {

namespace fs = std::filesystem;
using testing::BurnTest;
using testing::FilesImage;

pictova::test::RunResult Tool(const std::vector<std::string>& argv) {
  return pictova::test::Run(argv);
}

class BurnFailureTest : public BurnTest {
 protected:
  // Two sources: the first larger than the 2 MB ring, so the producer is
  // still inside it when the writer starts.
  std::unique_ptr<FilesImage> TwoSources() {
    pictova::test::WriteFile(Path("one.bin"), std::string(4 * 1024 * 1024, '1'));
    pictova::test::WriteFile(Path("two.bin"), std::string(1024 * 1024 + 5, '2'));
    return std::make_unique<FilesImage>(std::vector<FilesImage::Source>{
        {Path("one.bin").string(), 4 * 1024 * 1024}, {Path("two.bin").string(), 1024 * 1024 + 5}});
  }
  static int Count(const std::vector<TSimCommand>& cmds, std::uint8_t opcode, bool ok_only) {
    return static_cast<int>(std::count_if(cmds.begin(), cmds.end(), [&](const TSimCommand& c) {
      return c.opcode() == opcode && (!ok_only || c.ok);
    }));
  }
  // Runs `action` once, on the first WRITE(10) the drive sees. The drive
  // keeps the hook, so an action names the drive by plain pointer.
  static void OnFirstWrite(const std::shared_ptr<TSimDrive>& drive, std::function<void()> action) {
    auto done = std::make_shared<bool>(false);
    drive->SetCommandHook([done, action](const TSimCommand& c) {
      if (c.opcode() == 0x2A && !*done) {
        *done = true;
        action();
      }
    });
  }
  static bool ClosedAfterLastWrite(const std::vector<TSimCommand>& cmds) {
    auto last_write = std::find_if(cmds.rbegin(), cmds.rend(),
                                   [](const TSimCommand& c) { return c.opcode() == 0x2A; });
    return std::any_of(cmds.rbegin(), last_write,
                       [](const TSimCommand& c) { return c.opcode() == 0x5B; });
  }
};

// Each injected fault against the write-done result and whether a session
// got closed. A close or a flush the drive refuses is a failed burn; the
// close sequence still runs after a failed flush or write.
TEST_F(BurnFailureTest, InjectedFaultsEndAsExpected) {
  struct Case {
    const char* name;
    TSimMedium medium;
    std::uint8_t opcode;  // 0: no fault
    std::uint8_t key, asc, ascq;
    int count;
    bool from_first_write;  // injected once the first WRITE(10) went through
    bool failed;
    bool closed;
  } cases[] = {
      {"clean DVD+R", TSimMedium::kDvdPlusR, 0, 0, 0, 0, 0, false, false, true},
      {"close refused DVD+R", TSimMedium::kDvdPlusR, 0x5B, 0x05, 0x24, 0x00, -1, false, true,
       false},
      {"close refused CD-R", TSimMedium::kCdR, 0x5B, 0x05, 0x24, 0x00, -1, false, true, false},
      {"close refused DVD-R", TSimMedium::kDvdR, 0x5B, 0x05, 0x24, 0x00, -1, false, true, false},
      {"close refused DVD+RW", TSimMedium::kDvdPlusRw, 0x5B, 0x05, 0x24, 0x00, -1, false, true,
       false},
      {"flush before close fails DVD+R", TSimMedium::kDvdPlusR, 0x35, 0x03, 0x0C, 0x00, 1, true,
       true, true},
      {"every flush fails CD-R", TSimMedium::kCdR, 0x35, 0x03, 0x0C, 0x00, -1, false, true, true},
      {"flush of the opening buffer fails DVD+RW", TSimMedium::kDvdPlusRw, 0x35, 0x03, 0x0C, 0x00,
       1, true, true, true},
      {"write error DVD+R", TSimMedium::kDvdPlusR, 0x2A, 0x03, 0x0C, 0x00, -1, true, true, true},
      {"becoming ready CD-R", TSimMedium::kCdR, 0x2A, 0x02, 0x04, 0x08, 3, false, false, true},
      {"reset on write-once CD-R", TSimMedium::kCdR, 0x2A, 0x06, 0x29, 0x00, 2, false, true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    done_ = {};
    auto drive = NewDrive(c.medium);
    auto burner = NewComponent(drive, TwoSources());
    ASSERT_GT(burner->BuildImageLayout(), 0u);
    if (c.opcode != 0) {
      auto inject = [sim = drive.get(), c] {
        sim->InjectSense(c.opcode, c.key, c.asc, c.ascq, c.count);
      };
      if (c.from_first_write) {
        OnFirstWrite(drive, inject);
      } else {
        inject();
      }
    }
    ASSERT_TRUE(burner->StartBurn());
    ASSERT_TRUE(WaitForWriteDone());
    EXPECT_EQ(done_.calls, 1);
    EXPECT_EQ(done_.failed, c.failed);
    EXPECT_EQ(burner->ErrorText().empty(), !c.failed) << burner->ErrorText();
    const auto cmds = drive->Commands();
    EXPECT_EQ(Count(cmds, 0x5B, true) > 0, c.closed);
    if (c.medium != TSimMedium::kDvdPlusRw) {  // sessions of write-once media
      EXPECT_EQ(drive->Sessions().size(), c.closed && Count(cmds, 0x2A, true) > 0 ? 1u : 0u);
    }
    burner.reset();
    fs::remove(Path("disc.img"));
  }
}

// The image is compared with the room the drive reports before anything is
// written: a disc too small is refused, not written full and closed.
TEST_F(BurnFailureTest, AnImageLargerThanTheDiscIsRefusedBeforeAnyWrite) {
  pictova::test::WriteFile(Path("huge.bin"), "");
  fs::resize_file(Path("huge.bin"), 1300ull * 1024 * 1024);  // sparse
  struct Case {
    const char* name;
    TSimMedium medium;
    std::uint32_t capacity;  // 0: the medium's own
    bool huge;
  } cases[] = {{"1.3 GB onto a CD-R", TSimMedium::kCdR, 0, true},
               {"small DVD+R", TSimMedium::kDvdPlusR, 2000, false},
               {"small DVD-R", TSimMedium::kDvdR, 2000, false},
               {"small DVD+RW", TSimMedium::kDvdPlusRw, 2000, false},
               {"small DVD-RW", TSimMedium::kDvdRw, 2000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    done_ = {};
    auto drive = NewDrive(c.medium);
    if (c.capacity) drive->SetCapacity(c.capacity);
    std::unique_ptr<TDiscImageSource> image;
    if (c.huge) {
      image = std::make_unique<FilesImage>(std::vector<FilesImage::Source>{
          {Path("huge.bin").string(), 1300ull * 1024 * 1024}});
    } else {
      image = TwoSources();
    }
    auto burner = NewComponent(drive, std::move(image));
    ASSERT_GT(burner->BuildImageLayout(), 0u);
    EXPECT_FALSE(burner->StartBurn());
    EXPECT_EQ(done_.calls, 1);
    EXPECT_TRUE(done_.failed);
    EXPECT_EQ(done_.sender, burner.get());
    EXPECT_FALSE(burner->Burning());
    EXPECT_NE(burner->ErrorText().find("not enough room"), std::string::npos)
        << burner->ErrorText();
    const auto cmds = drive->Commands();
    EXPECT_EQ(Count(cmds, 0x2A, false), 0);
    EXPECT_EQ(Count(cmds, 0x5B, false), 0);
    EXPECT_TRUE(drive->Sessions().empty());
    burner.reset();
    fs::remove(Path("disc.img"));
  }
  // An image that fits exactly is burned.
  done_ = {};
  auto drive = NewDrive(TSimMedium::kDvdPlusR);
  auto burner = NewComponent(drive, TwoSources());
  const std::uint32_t sectors = burner->BuildImageLayout();
  drive->SetCapacity((sectors + 31) / 32 * 32);
  ASSERT_TRUE(burner->StartBurn());
  ASSERT_TRUE(WaitForWriteDone());
  EXPECT_FALSE(done_.failed);
}

TEST_F(BurnFailureTest, SourceGoneBeforeTheRingIsPrimedFailsTheStart) {
  auto drive = NewDrive(TSimMedium::kCdR);
  auto burner = NewComponent(drive, TwoSources());
  ASSERT_GT(burner->BuildImageLayout(), 0u);
  fs::remove(Path("one.bin"));
  EXPECT_FALSE(burner->StartBurn());
  EXPECT_EQ(done_.calls, 1);  // on this thread, before StartBurn returned
  EXPECT_TRUE(done_.failed);
  EXPECT_EQ(done_.sender, burner.get());
  EXPECT_FALSE(burner->Burning());
  EXPECT_EQ(Count(drive->Commands(), 0x2A, false), 0);
}

TEST_F(BurnFailureTest, SourceRemovedOrShrunkDuringTheBurnFailsIt) {
  for (bool remove : {true, false}) {
    SCOPED_TRACE(remove ? "removed" : "shrunk");
    done_ = {};
    auto drive = NewDrive(TSimMedium::kDvdR);
    auto burner = NewComponent(drive, TwoSources());
    ASSERT_GT(burner->BuildImageLayout(), 0u);
    OnFirstWrite(drive, [this, remove] {
      if (remove) {
        fs::remove(Path("two.bin"));
      } else {
        fs::resize_file(Path("two.bin"), 1000);
      }
    });
    ASSERT_TRUE(burner->StartBurn());
    ASSERT_TRUE(WaitForWriteDone());
    EXPECT_TRUE(done_.failed);
    const auto cmds = drive->Commands();
    // Never a disc padded with zeros in place of the missing data.
    EXPECT_LT(Count(cmds, 0x2A, true), (4 * 1024 * 1024 + 1024 * 1024 + 5) / 65536 + 1);
    EXPECT_TRUE(ClosedAfterLastWrite(cmds));
  }
}

TEST_F(BurnFailureTest, BecomingReadyIsWaitedOut) {
  auto drive = NewDrive(TSimMedium::kCdR);
  auto burner = NewComponent(drive, TwoSources());
  ASSERT_GT(burner->BuildImageLayout(), 0u);
  drive->InjectSense(0x2A, 0x02, 0x04, 0x01, 3);  // logical unit becoming ready
  ASSERT_TRUE(burner->StartBurn());
  ASSERT_TRUE(WaitForWriteDone());
  EXPECT_FALSE(done_.failed);
  const auto cmds = drive->Commands();
  EXPECT_EQ(Count(cmds, 0x2A, false) - Count(cmds, 0x2A, true), 3);
  EXPECT_EQ(Count(cmds, 0x2A, true), 81);  // 5 MB + 5 bytes in 64 KB buffers
}

// The buffer that opens an overwritable disc is written between two
// SYNCHRONIZE CACHE and waits out a drive that was just reset or is
// becoming ready; on write-once media a reset fails the write.
TEST_F(BurnFailureTest, FirstWriteToOverwritableMediaWaitsOutAReset) {
  struct Case {
    TSimMedium medium;
    std::uint8_t key, asc;
    bool failed;
  } cases[] = {{TSimMedium::kDvdPlusRw, 0x06, 0x29, false},
               {TSimMedium::kDvdPlusRw, 0x02, 0x04, false},
               {TSimMedium::kDvdRw, 0x06, 0x29, false},
               {TSimMedium::kCdR, 0x02, 0x04, false},
               {TSimMedium::kCdR, 0x06, 0x29, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.medium) << " asc " << int{c.asc});
    done_ = {};
    auto drive = NewDrive(c.medium);
    auto burner = NewComponent(drive, TwoSources());
    ASSERT_GT(burner->BuildImageLayout(), 0u);
    drive->InjectSense(0x2A, c.key, c.asc, 0x00, 2);
    ASSERT_TRUE(burner->StartBurn());
    ASSERT_TRUE(WaitForWriteDone());
    EXPECT_EQ(done_.failed, c.failed);
    const auto cmds = drive->Commands();
    if (!c.failed) {
      EXPECT_EQ(Count(cmds, 0x2A, true), 81);
    }
    if (c.medium != TSimMedium::kCdR) {
      auto first_ok = std::find_if(cmds.begin(), cmds.end(),
                                   [](const TSimCommand& w) { return w.opcode() == 0x2A && w.ok; });
      ASSERT_NE(first_ok, cmds.end());
      EXPECT_EQ(GetBE32(first_ok->cdb.data() + 2), 0u);
      EXPECT_EQ((first_ok - 3)->opcode(), 0x35);  // before the two refused tries
      EXPECT_EQ((first_ok + 1)->opcode(), 0x35);
    }
    fs::remove(Path("disc.img"));
  }
}

TEST_F(BurnFailureTest, StuckDriveHitsTheTimeLimit) {
  auto drive = NewDrive(TSimMedium::kCdR);
  auto burner = NewComponent(drive, TwoSources());
  ASSERT_GT(burner->BuildImageLayout(), 0u);
  // From the first write on, the drive says "operation in progress" forever.
  OnFirstWrite(drive, [sim = drive.get()] { sim->InjectSense(0x51, 0x02, 0x04, 0x07, -1); });
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(burner->StartBurn());
  ASSERT_TRUE(WaitForWriteDone());
  EXPECT_TRUE(done_.failed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(BurnFailureTest, StuckFormatFailsTheStart) {
  auto drive = NewDrive(TSimMedium::kDvdRw);
  auto burner = NewComponent(drive, TwoSources());
  ASSERT_GT(burner->BuildImageLayout(), 0u);
  drive->InjectSense(0x51, 0x02, 0x04, 0x04, -1);  // format in progress, forever
  EXPECT_FALSE(burner->StartBurn());
  EXPECT_EQ(done_.calls, 1);
  EXPECT_TRUE(done_.failed);
  EXPECT_EQ(Count(drive->Commands(), 0x2A, false), 0);
}

TEST_F(BurnFailureTest, AWriteThatKeepsFailingAbortsClosesAndReports) {
  auto drive = NewDrive(TSimMedium::kDvdPlusR);
  auto burner = NewComponent(drive, TwoSources());
  ASSERT_GT(burner->BuildImageLayout(), 0u);
  OnFirstWrite(drive, [sim = drive.get()] { sim->InjectSense(0x2A, 0x03, 0x0C, 0x00, -1); });
  ASSERT_TRUE(burner->StartBurn());
  ASSERT_TRUE(WaitForWriteDone());
  EXPECT_TRUE(done_.failed);
  const auto cmds = drive->Commands();
  EXPECT_EQ(Count(cmds, 0x2A, true), 1);
  EXPECT_TRUE(ClosedAfterLastWrite(cmds));
  // The component reaps both threads and can burn again.
  drive->ClearInjections();
  drive->SetCommandHook(nullptr);
  done_ = {};
  ASSERT_TRUE(burner->StartBurn());
  ASSERT_TRUE(WaitForWriteDone());
  EXPECT_FALSE(done_.failed);
}

TEST_F(BurnFailureTest, WriteThreadPreparesAndClosesADvdR) {
  auto drive = NewDrive(TSimMedium::kDvdR);
  auto burner = NewComponent(drive, TwoSources());
  ASSERT_GT(burner->BuildImageLayout(), 0u);
  drive->ClearCommands();
  ASSERT_TRUE(burner->StartBurn());
  ASSERT_TRUE(WaitForWriteDone());
  ASSERT_FALSE(done_.failed);
  const auto cmds = drive->Commands();
  std::vector<std::string> ops;
  for (const TSimCommand& c : cmds) ops.push_back(testing::Hex(c.cdb.data(), 1));
  auto first_write = std::find(ops.begin(), ops.end(), "2A");
  auto last_write = std::find(ops.rbegin(), ops.rend(), "2A").base();
  auto prep_start = std::find(ops.begin(), first_write, "35");
  EXPECT_EQ(std::vector<std::string>(prep_start, first_write),
            (std::vector<std::string>{"35", "01", "5A", "55", "51", "5C", "5A", "55", "BB", "B6",
                                      "51", "BF", "53"}));
  const auto tail = std::vector<std::string>(last_write, ops.end());
  std::vector<std::string> tail_ops;
  for (const auto& t : tail) {
    if (t != "5C") tail_ops.push_back(t);
  }
  EXPECT_EQ(tail_ops, (std::vector<std::string>{"35", "5B", "5B", "5B", "51", "1E", "1B", "01",
                                                "00"}));
  // RESERVE TRACK covers every sector written, the padded last buffer included.
  for (const TSimCommand& c : cmds) {
    if (c.opcode() == 0x53) {
      EXPECT_EQ(GetBE32(c.cdb.data() + 5), 81u * 32u);
    }
  }
  EXPECT_EQ(drive->Sessions().size(), 1u);
  EXPECT_FALSE(drive->finalized());  // DVD-R keeps room for a next session
}

TEST_F(BurnFailureTest, AppendedRewritableSessionWritesBlockZeroLast) {
  PICTOVA_REQUIRE_TOOL("isoinfo");
  fs::path first = Path("first");
  fs::create_directories(first);
  pictova::test::WriteFile(first / "old.txt", "first session\n");
  fs::path second = Path("second");
  fs::create_directories(second / "sub");
  pictova::test::WriteFile(second / "sub" / "new.txt", "second session\n");
  auto drive = NewDrive(TSimMedium::kDvdPlusRw);
  const std::string img = Path("disc.img").string();

  std::uint32_t first_size = 0;
  {
    auto burner = NewComponent(drive, nullptr);
    ASSERT_TRUE(burner->AddDirectory("\\", first.string(), 0, 1, "*.*"));
    first_size = burner->BuildImageLayout();
    ASSERT_TRUE(burner->StartBurn());
    ASSERT_TRUE(WaitForWriteDone());
    ASSERT_FALSE(done_.failed);
  }
  // A second session whose writes fail halfway leaves the first volume alone.
  auto burner = NewComponent(drive, nullptr);
  ASSERT_TRUE(burner->AddDirectory("\\", second.string(), 0, 1, "*.*"));
  ASSERT_GT(burner->BuildImageLayout(), 0u);
  done_ = {};
  OnFirstWrite(drive, [sim = drive.get()] { sim->InjectSense(0x2A, 0x03, 0x0C, 0x00, -1); });
  ASSERT_TRUE(burner->StartBurn());
  ASSERT_TRUE(WaitForWriteDone());
  EXPECT_TRUE(done_.failed);
  auto listing = Tool({"isoinfo", "-J", "-f", "-i", img});
  EXPECT_NE(listing.out.find("/old.txt"), std::string::npos) << listing.out;

  drive->ClearInjections();
  drive->SetCommandHook(nullptr);
  drive->ClearCommands();
  done_ = {};
  ASSERT_TRUE(burner->StartBurn());
  ASSERT_TRUE(WaitForWriteDone());
  EXPECT_FALSE(done_.failed);
  const auto cmds = drive->Commands();
  std::vector<std::uint32_t> write_lbas;
  for (const TSimCommand& c : cmds) {
    if (c.opcode() == 0x2A && c.ok) write_lbas.push_back(GetBE32(c.cdb.data() + 2));
  }
  ASSERT_GE(write_lbas.size(), 2u);
  // The new session starts where the existing volume says it ends (its
  // volume space size, in whole 64 KB buffers).
  const std::uint32_t start = (first_size + 31) / 32 * 32;
  EXPECT_EQ(write_lbas.front(), start);
  EXPECT_EQ(std::count(write_lbas.begin(), write_lbas.end(), 0u), 1);
  // Block 0 follows the whole session, between two SYNCHRONIZE CACHE; only
  // single sectors of the old volume (its UDF structures) come after it.
  auto zero = std::find(write_lbas.begin(), write_lbas.end(), 0u);
  EXPECT_EQ(static_cast<std::size_t>(zero - write_lbas.begin()),
            std::count_if(write_lbas.begin(), write_lbas.end(),
                          [start](std::uint32_t lba) { return lba >= start; }));
  EXPECT_TRUE(std::all_of(zero + 1, write_lbas.end(),
                          [start](std::uint32_t lba) { return lba > 0 && lba < start; }));
  auto block_zero = std::find_if(cmds.begin(), cmds.end(), [](const TSimCommand& c) {
    return c.opcode() == 0x2A && c.ok && GetBE32(c.cdb.data() + 2) == 0;
  });
  ASSERT_NE(block_zero, cmds.end());
  EXPECT_EQ((block_zero - 1)->opcode(), 0x35);
  EXPECT_EQ((block_zero + 1)->opcode(), 0x35);

  listing = Tool({"isoinfo", "-J", "-f", "-i", img});
  EXPECT_NE(listing.out.find("/sub/new.txt"), std::string::npos) << listing.out;
  auto x = Tool({"isoinfo", "-J", "-x", "/sub/new.txt;1", "-i", img});
  EXPECT_EQ(x.out, "second session\n");
}

TEST_F(BurnFailureTest, DestroyingTheComponentStopsAndJoinsTheBurn) {
  auto drive = NewDrive(TSimMedium::kCdR);
  auto burner = NewComponent(drive, TwoSources());
  ASSERT_GT(burner->BuildImageLayout(), 0u);
  drive->InjectSense(0x2A, 0, 0, 0, -1, /*busy=*/true);  // writes never get through
  ASSERT_TRUE(burner->StartBurn());
  EXPECT_TRUE(burner->Burning());
  EXPECT_FALSE(burner->StartBurn());  // one burn at a time
  EXPECT_FALSE(burner->ScanDevices(""));
  burner.reset();
  // A write-done posted by the stopped burn is dropped with the component.
  loop_.PumpUntil([] { return false; }, std::chrono::seconds(0));
  EXPECT_EQ(done_.calls, 0);
}

}  // namespace
}  // namespace pictova::burner
