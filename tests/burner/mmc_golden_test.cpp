// Golden command blocks and parameter data of the MMC operations.

#include <cstring>
#include <functional>

#include "burner/scsi_device.h"
#include "tests/burner/sim_fixture.h"

namespace pictova::burner {
namespace {

using testing::Hex;
using testing::SimDeviceTest;

// Fixture that adds a lookup over the commands the simulated drive records; drive_, device_,
// Attach and Cdbs come from SimDeviceTest.
class MmcGoldenTest : public SimDeviceTest {
 protected:
  // Each match overwrites found, so the most recent command with this opcode wins; with no match a
  // default-constructed TSimCommand comes back, and the caller's expectations fail on its empty
  // fields.
  TSimCommand Last(std::uint8_t opcode) const {
    TSimCommand found;
    for (const TSimCommand& c : drive_->Commands()) {
      if (c.opcode() == opcode) found = c;
    }
    return found;
  }
};

// Each case must send exactly one command, compared as hex text. Worked numbers:
// ReserveTrack(0x12345) puts 01 23 45 in bytes 6-8, SetSpeeds(1412, 1412) gives 05 84 twice, 176
// and 7059 give 00 B0 and 1B 93, and SetSpeeds(0, 0) sends FF FF for each speed.
TEST_F(MmcGoldenTest, CommandBlocks) {
  Attach(TSimMedium::kCdR);
  // One buffer serves every reading case; 4096 bytes covers the largest allocation length asked
  // for below (512).
  std::uint8_t buf[4096];
  struct Case {
    std::function<void()> send;
    const char* cdb;
  } cases[] = {
      {[&] { device_->TestUnitReady(); }, "00 00 00 00 00 00"},
      {[&] { device_->RezeroUnit(); }, "01 00 00 00 00 00"},
      {[&] { device_->Inquiry(buf, 64); }, "12 00 00 00 40 00"},
      {[&] { device_->StartStopUnit(true); }, "1B 01 00 00 03 00"},
      {[&] { device_->StartStopUnit(false); }, "1B 00 00 00 03 00"},
      {[&] { device_->PreventAllowMediumRemoval(); }, "1E 00 00 00 00 00"},
      {[&] { device_->Read10(16, 1, buf); }, "28 00 00 00 00 10 00 00 01 00"},
      {[&] { device_->SynchronizeCache(); }, "35 00 00 00 00 00 00 00 00 00"},
      {[&] { device_->ReadTocPmaAtip(true, 4, 0, buf, 30); }, "43 02 04 00 00 00 00 00 1E 00"},
      {[&] { device_->GetConfiguration(0, buf, 114); }, "46 02 00 00 00 00 00 00 72 00"},
      {[&] { device_->ReadDiscInformation(64); }, "51 00 00 00 00 00 00 00 40 00"},
      {[&] { device_->ReadDiscInformation(42); }, "51 00 00 00 00 00 00 00 2A 00"},
      {[&] { device_->ReadTrackInformation(3); }, "52 01 00 00 00 03 00 00 26 00"},
      {[&] { device_->ReserveTrack(0x12345); }, "53 00 00 00 00 00 01 23 45 00"},
      {[&] { device_->ModeSense10(0x2A, true, buf, 128); }, "5A 00 AA 00 00 00 00 00 80 00"},
      {[&] { device_->ModeSense10(0x05, false, buf, 512); }, "5A 00 05 00 00 00 00 02 00 00"},
      {[&] { device_->CloseTrackSession(false, 3, 0, 0, 0xFF); }, "5B 00 03 00 00 FF 00 00 00 00"},
      {[&] { device_->CloseTrackOrSession(true, true, 4); }, "5B 01 02 00 00 04 00 00 00 00"},
      {[&] { device_->CloseTrackOrSession(false, false, 1); }, "5B 00 01 00 00 01 00 00 00 00"},
      {[&] { device_->ReadBufferCapacity(); }, "5C 00 00 00 00 00 00 00 20 00"},
      {[&] { device_->SetSpeeds(0, 0); }, "BB 00 FF FF FF FF 00 00 00 00 00 00"},
      {[&] { device_->SetSpeeds(1412, 1412); }, "BB 00 05 84 05 84 00 00 00 00 00 00"},
      {[&] { device_->SetSpeeds(176, 7059); }, "BB 00 00 B0 1B 93 00 00 00 00 00 00"},
  };
  // Clearing before each send makes Cdbs() hold only that case's command; the size assertion stops
  // the loop at the first case that sends none or several.
  for (const Case& c : cases) {
    drive_->ClearCommands();
    c.send();
    auto cmds = Cdbs();
    ASSERT_EQ(cmds.size(), 1u) << c.cdb;
    EXPECT_EQ(cmds[0], c.cdb);
  }
  // These are the values of the last SetSpeeds case, so the device keeps the speeds it was last
  // asked for, not the FFFFh it sent for zero.
  EXPECT_EQ(device_->requested_read_speed, 176);
  EXPECT_EQ(device_->requested_write_speed, 7059);
}

TEST_F(MmcGoldenTest, StreamingAndTimeStampData) {
  Attach(TSimMedium::kDvdR);
  // The 28-byte descriptor (1Ch in the CDB) ends at 260, which is 100 + 160, and pairs 2822 and
  // then 1412 each with 1000 (03 E8).
  device_->SetStreaming(100, 160, 2822, 1412);
  TSimCommand s = Last(0xB6);
  EXPECT_EQ(Hex(s.cdb), "B6 00 00 00 00 00 00 00 00 00 1C 00");
  EXPECT_EQ(Hex(s.data_out),
            "00 00 00 00 00 00 00 00 00 00 01 04 00 00 0B 06 00 00 03 E8 00 00 05 84 00 00 03 E8");
  // The parameter list is 22 bytes (00 16 in CDB bytes 8-9): an 8-byte header whose length 00 14
  // counts the 20 bytes after its own two, then the time as 14 ASCII digits.
  device_->SendTimeStamp({2005, 3, 15, 7, 4, 9});
  TSimCommand t = Last(0xBF);
  EXPECT_EQ(Hex(t.cdb), "BF 00 00 00 00 00 00 0F 00 16 00 00");
  EXPECT_EQ(Hex(t.data_out.data(), 8), "00 14 00 00 00 00 00 00");
  EXPECT_EQ(std::string(t.data_out.begin() + 8, t.data_out.end()), "20050315070409");
}

// Disc type x test write x burn-proof x next session -> page 05h bytes 2-5
// and packet size.
TEST_F(MmcGoldenTest, WriteParametersPage) {
  // type is the int value of TDiscType; test, burn_proof and next become the device's test_write
  // and burn_proof and the call's next-session argument. Worked row {2, 0, 1, 1}: byte 2 is 01
  // plus 40h for burn-proof, giving 41, and byte 3 is 04 plus C0h for the next session, giving C4.
  struct Row {
    int type, test, burn_proof, next;
    const char* bytes2to5;
    std::uint32_t packet;
  } rows[] = {
      {2, 0, 0, 0, "01 04 08 00", 0},   {2, 0, 0, 1, "01 C4 08 00", 0},
      {2, 0, 1, 0, "41 04 08 00", 0},   {2, 0, 1, 1, "41 C4 08 00", 0},
      {2, 1, 0, 0, "11 04 08 00", 0},   {2, 1, 0, 1, "11 04 08 00", 0},
      {2, 1, 1, 0, "51 04 08 00", 0},   {2, 1, 1, 1, "51 04 08 00", 0},
      {5, 0, 0, 0, "20 E5 08 10", 16},  {5, 0, 0, 1, "20 E5 08 10", 16},
      {5, 0, 1, 0, "60 E5 08 10", 16},  {5, 0, 1, 1, "60 E5 08 10", 16},
      {5, 1, 0, 0, "30 E5 08 10", 16},  {5, 1, 0, 1, "30 E5 08 10", 16},
      {5, 1, 1, 0, "70 E5 08 10", 16},  {5, 1, 1, 1, "70 E5 08 10", 16},
      {9, 0, 0, 0, "20 C5 08 10", 16},  {9, 0, 0, 1, "20 C5 08 10", 16},
      {9, 0, 1, 0, "60 C5 08 10", 16},  {9, 0, 1, 1, "60 C5 08 10", 16},
      {9, 1, 0, 0, "30 C5 08 10", 16},  {9, 1, 0, 1, "30 C5 08 10", 16},
      {9, 1, 1, 0, "70 C5 08 10", 16},  {9, 1, 1, 1, "70 C5 08 10", 16},
      {8, 0, 1, 1, "60 C5 08 10", 16},  {8, 1, 0, 0, "30 C5 08 10", 16},
      {10, 0, 0, 0, "22 04 08 10", 0},  {10, 0, 0, 1, "22 C4 08 10", 0},
      {10, 0, 1, 0, "62 04 08 10", 0},  {10, 0, 1, 1, "62 C4 08 10", 0},
      {10, 1, 0, 0, "32 04 08 10", 0},  {10, 1, 0, 1, "32 04 08 10", 0},
      {10, 1, 1, 0, "72 04 08 10", 0},  {10, 1, 1, 1, "72 04 08 10", 0},
      {11, 0, 0, 0, "22 04 08 00", 0},  {11, 0, 0, 1, "22 E4 08 10", 16},
      {11, 0, 1, 0, "62 04 08 00", 0},  {11, 0, 1, 1, "62 E4 08 10", 16},
      {11, 1, 0, 0, "32 04 08 00", 0},  {11, 1, 0, 1, "32 24 08 10", 16},
      {11, 1, 1, 0, "72 04 08 00", 0},  {11, 1, 1, 1, "72 24 08 10", 16},
      {12, 0, 0, 0, "22 04 08 00", 0},  {12, 0, 0, 1, "22 C4 08 00", 0},
      {12, 0, 1, 0, "22 04 08 00", 0},  {12, 0, 1, 1, "22 C4 08 00", 0},
      {12, 1, 0, 0, "32 04 08 00", 0},  {12, 1, 0, 1, "32 C4 08 00", 0},
      {12, 1, 1, 0, "32 04 08 00", 0},  {12, 1, 1, 1, "32 C4 08 00", 0},
  };
  // The medium stays CD-R for every row; only the type argument changes the page.
  Attach(TSimMedium::kCdR);
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << "type " << r.type << " test " << r.test << " bp "
                                      << r.burn_proof << " next " << r.next);
    drive_->ClearCommands();
    // This overload of SendWriteParameters reads test write and burn-proof from the device fields,
    // so they are set before each call.
    device_->test_write = r.test;
    device_->burn_proof = r.burn_proof;
    ASSERT_TRUE(device_->SendWriteParameters(r.next, static_cast<TDiscType>(r.type)));
    auto cmds = drive_->Commands();
    ASSERT_EQ(cmds.size(), 2u);
    // Page 05h is first read with MODE SENSE(10) and allocation 512 (02 00), then sent with MODE
    // SELECT(10), PF set (10h), 60 bytes (3Ch).
    EXPECT_EQ(Hex(cmds[0].cdb), "5A 00 05 00 00 00 00 02 00 00");
    EXPECT_EQ(Hex(cmds[1].cdb), "55 10 00 00 00 00 00 00 3C 00");
    const std::vector<std::uint8_t>& d = cmds[1].data_out;
    ASSERT_EQ(d.size(), 60u);
    // The page follows the 8-byte mode parameter header; its length byte 32h = 50 gives 8 + 2 + 50
    // = 60 bytes in all.
    const std::uint8_t* page = d.data() + 8;
    EXPECT_EQ(Hex(page, 2), "05 32");
    EXPECT_EQ(Hex(page + 2, 4), r.bytes2to5);
    // Packet size sits big-endian in page bytes 10-13.
    EXPECT_EQ(GetBE32(page + 10), r.packet);
    EXPECT_EQ(Hex(page + 14, 2), "00 96");  // audio pause 150
    EXPECT_EQ(page[8], 0);                  // session format
  }
  // Without buffer-underrun-free support in the drive, BUFE stays off.
  drive_->SetUnderrunFree(false);
  device_->test_write = false;
  device_->burn_proof = true;
  // Reading the capabilities again picks up the drive's changed support, so burn_proof alone no
  // longer sets 40h in page byte 2 (data offset 10): 01, not 41.
  ASSERT_TRUE(device_->ReadCapabilities());
  drive_->ClearCommands();
  ASSERT_TRUE(device_->SendWriteParameters(false, TDiscType::kCdR));
  EXPECT_EQ(Hex(Last(0x55).data_out.data() + 10, 1), "01");
}

// The options may also be given with the call; the device's own stay as set.
TEST_F(MmcGoldenTest, WriteParametersWithGivenOptions) {
  Attach(TSimMedium::kCdR);
  device_->test_write = false;
  device_->burn_proof = false;
  for (bool next : {false, true}) {
    drive_->ClearCommands();
    // With test write given, byte 3 stays 04 whichever next is, as in table rows {2, 1, 1, x};
    // byte 2 is 01 + 10h + 40h = 51.
    ASSERT_TRUE(device_->SendWriteParameters(true, true, next, TDiscType::kCdR));
    EXPECT_EQ(Hex(Last(0x55).data_out.data() + 10, 2), "51 04") << next;
  }
  ASSERT_TRUE(device_->SendWriteParameters(false, false, true, TDiscType::kCdR));
  EXPECT_EQ(Hex(Last(0x55).data_out.data() + 10, 2), "01 C4");
  // The given options leave the device's own fields false.
  EXPECT_FALSE(device_->test_write);
  EXPECT_FALSE(device_->burn_proof);
}

TEST_F(MmcGoldenTest, WholeWriteParametersPageForCdR) {
  Attach(TSimMedium::kCdR);
  // Full 60 bytes: mode data length 00 3A = 58, the total less its own two bytes, then the page
  // with 41 C4 (burn-proof from the attached device, next session asked), 00 96 at page bytes
  // 14-15, and zeros elsewhere.
  ASSERT_TRUE(device_->SendWriteParameters(true, TDiscType::kCdR));
  EXPECT_EQ(Hex(Last(0x55).data_out),
            "00 3A 00 00 00 00 00 00 05 32 41 C4 08 00 00 00 00 00 00 00 00 00 00 96 00 00 00 00 "
            "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
            "00 00 00 00");
}

// A drive that puts a block descriptor before its mode pages: the pages are
// found after it, and MODE SELECT sends the descriptor back as it came.
TEST_F(MmcGoldenTest, PagesAfterABlockDescriptor) {
  Attach(TSimMedium::kCdR);
  drive_->SetBlockDescriptor(true);
  drive_->SetWriteSpeeds({1764, 5292});
  ASSERT_TRUE(device_->ReadCapabilities());
  // The capabilities page is still parsed past the descriptor: the larger of the two set speeds
  // and the underrun-free flag are read.
  EXPECT_EQ(device_->MaxWriteSpeed(), 5292);
  EXPECT_TRUE(device_->capabilities().underrun_free());
  drive_->ClearCommands();
  ASSERT_TRUE(device_->SendWriteParameters(true, TDiscType::kCdR));
  const TSimCommand select = Last(0x55);
  // 68 bytes: 8 header bytes, 8 descriptor bytes, then the page's 2-byte head and 50 bytes; the
  // page starts at offset 16, not 8.
  EXPECT_EQ(Hex(select.cdb), "55 10 00 00 00 00 00 00 44 00");  // 32h + 16 + 2
  ASSERT_EQ(select.data_out.size(), 68u);
  EXPECT_EQ(Hex(select.data_out.data() + 6, 10), "00 08 00 00 00 00 00 00 08 00");
  EXPECT_EQ(Hex(select.data_out.data() + 16, 6), "05 32 41 C4 08 00");
  EXPECT_EQ(Hex(select.data_out.data() + 30, 2), "00 96");
}

TEST_F(MmcGoldenTest, FormatUnitLists) {
  Attach(TSimMedium::kDvdRw);
  // The first list has header byte A2 and a block count of 03E8h = 1000.
  EXPECT_TRUE(device_->FormatDvdRw(TDiscType::kDvdRwSequential));
  auto f = Last(0x04);
  EXPECT_EQ(Hex(f.cdb), "04 11 00 00 00 00");
  EXPECT_EQ(Hex(f.data_out), "00 A2 00 08 00 00 03 E8 54 00 00 10");

  drive_->ClearCommands();
  // Sense 05/26/00 fails the next FORMAT UNIT; the device then sends a second list with header
  // byte 82 and a zero block count.
  drive_->InjectSense(0x04, 0x05, 0x26, 0x00);
  device_->FormatDvdRw(TDiscType::kDvdRwSequential);
  auto cmds = drive_->Commands();
  // Only the first two commands are checked; the device may send more after the retry.
  ASSERT_GE(cmds.size(), 2u);
  EXPECT_EQ(Hex(cmds[0].data_out), "00 A2 00 08 00 00 03 E8 54 00 00 10");
  EXPECT_EQ(Hex(cmds[1].data_out), "00 82 00 08 00 00 00 00 54 00 00 10");

  // The restricted variant sends 4C where the sequential one sends 54.
  device_->FormatDvdRw(TDiscType::kDvdRwRestricted);
  EXPECT_EQ(Hex(Last(0x04).data_out), "00 82 00 08 00 00 00 00 4C 00 00 10");

  Attach(TSimMedium::kDvdPlusRw);
  EXPECT_TRUE(device_->FormatDvdPlusRw());
  EXPECT_EQ(Hex(Last(0x04).data_out), "00 82 00 08 00 23 05 40 98 00 00 00");
}

// Each row attaches afresh, runs CloseDisc and compares the whole CDB sequence; every sequence
// starts with SYNCHRONIZE CACHE.
TEST_F(MmcGoldenTest, CloseSequences) {
  const std::string sync = "35 00 00 00 00 00 00 00 00 00";
  const std::string poll = "51 00 00 00 00 00 00 00 2A 00";
  const std::string tur = "00 00 00 00 00 00";
  const std::string sense05 = "5A 00 05 00 00 00 00 02 00 00";
  const std::string select = "55 10 00 00 00 00 00 00 3C 00";
  // w goes through as CloseDisc's second argument; cdbs is the exact order expected, including
  // retries.
  struct Row {
    TSimMedium medium;
    TDiscType type;
    int w;
    bool finalize;
    int fail_first_close;  // inject a failure into the first N CLOSE commands
    std::vector<std::string> cdbs;
  } rows[] = {
      {TSimMedium::kDvdR, TDiscType::kDvdR, 0, false, 0,
       {sync, "5B 00 01 00 00 01 00 00 00 00", "5B 00 01 00 00 02 00 00 00 00",
        "5B 00 02 00 00 03 00 00 00 00", poll}},
      {TSimMedium::kDvdPlusR, TDiscType::kDvdPlusR, 1, false, 0,
       {sync, "5B 00 01 00 00 02 00 00 00 00", "5B 00 02 00 00 FF 00 00 00 00", poll}},
      {TSimMedium::kDvdPlusR, TDiscType::kDvdPlusRDl, 0, true, 0,
       {sync, "5B 00 01 00 00 01 00 00 00 00", "5B 00 06 00 00 00 00 00 00 00", poll}},
      {TSimMedium::kDvdPlusR, TDiscType::kDvdPlusRDl, 0, false, 0,
       {sync, "5B 00 01 00 00 01 00 00 00 00", "5B 00 02 00 00 00 00 00 00 00", poll}},
      {TSimMedium::kDvdPlusRw, TDiscType::kDvdPlusRw, 1, false, 0,
       {sync, "5B 00 03 00 00 FF 00 00 00 00", poll}},
      {TSimMedium::kDvdRw, TDiscType::kDvdRwSequential, 0, false, 0,
       {sync, "5B 00 01 00 00 01 00 00 00 00", "5B 01 02 00 00 00 00 00 00 00", poll, poll}},
      {TSimMedium::kCdR, TDiscType::kCdR, 0, false, 0,
       {sync, poll, tur, sense05, select, "5B 01 02 00 00 00 00 00 00 00", poll}},
      {TSimMedium::kCdR, TDiscType::kCdR, 0, false, 1,
       {sync, poll, tur, sense05, select, "5B 01 02 00 00 00 00 00 00 00",
        "5B 01 01 00 00 00 00 00 00 00", poll}},
      {TSimMedium::kCdR, TDiscType::kUnknown, 0, false, 2,
       {sync, poll, tur, "5B 00 01 00 00 00 00 00 00 00", "5B 01 01 00 00 00 00 00 00 00",
        sense05, select, "5B 01 02 00 00 00 00 00 00 00", poll}},
      {TSimMedium::kCdR, TDiscType::kDvdRam, 0, false, 1,
       {sync, "5B 00 01 00 00 00 00 00 00 00", "5B 01 01 00 00 00 00 00 00 00", sense05, select,
        "5B 01 02 00 00 00 00 00 00 00"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << "type " << static_cast<int>(r.type));
    Attach(r.medium);
    device_->finalize_disc = r.finalize;
    // The count applies to CLOSE TRACK/SESSION only, failing with sense 05/24/00.
    if (r.fail_first_close) drive_->InjectSense(0x5B, 0x05, 0x24, 0x00, r.fail_first_close);
    // Every row, failing ones too, must end as crClosed.
    EXPECT_EQ(device_->CloseDisc(r.type, r.w), TCloseResult::crClosed);
    EXPECT_EQ(Cdbs(), r.cdbs);
  }
}

TEST_F(MmcGoldenTest, CdCloseAsksForANextSessionUnlessFinalizing) {
  for (bool finalize : {false, true}) {
    Attach(TSimMedium::kCdR);
    device_->finalize_disc = finalize;
    device_->CloseDisc(TDiscType::kCdR, 0);
    // Page byte 3 (data offset 11) carries C0h in its top bits when a next session is wanted and
    // 00h when finalizing.
    EXPECT_EQ(Last(0x55).data_out[11] & 0xC0, finalize ? 0x00 : 0xC0);
  }
}

// Profiles not in the table, such as 0002h, 0015h, 0040h and FFFFh, map to 0; the type values are
// the enum's ints.
TEST(DiscTypeTable, FromProfiles) {
  struct Row {
    std::uint16_t profile;
    int type;
  } rows[] = {{0x0008, 1},  {0x0009, 2},  {0x000A, 3},  {0x0010, 4},  {0x0011, 5},
              {0x0012, 6},  {0x0013, 8},  {0x0014, 9},  {0x001A, 10}, {0x001B, 11},
              {0x002B, 12}, {0x0020, 13}, {0x0021, 14}, {0x0022, 15}, {0x0002, 0},
              {0x0015, 0},  {0x0040, 0},  {0xFFFF, 0}};
  for (const Row& r : rows) {
    EXPECT_EQ(static_cast<int>(DiscTypeFromProfile(r.profile)), r.type) << r.profile;
  }
}

TEST_F(MmcGoldenTest, DetectDiscTypeWithAndWithoutGetConfiguration) {
  struct Medium {
    TSimMedium medium;
    TDiscType type;
  } media[] = {{TSimMedium::kCdR, TDiscType::kCdR},
               {TSimMedium::kDvdR, TDiscType::kDvdR},
               {TSimMedium::kDvdPlusR, TDiscType::kDvdPlusR},
               {TSimMedium::kDvdPlusRw, TDiscType::kDvdPlusRw},
               {TSimMedium::kDvdRw, TDiscType::kDvdRwSequential}};
  for (const Medium& m : media) {
    Attach(m.medium);
    EXPECT_EQ(device_->DetectDiscType(), m.type);
    // With GET CONFIGURATION supported it is sent first, allocation 72h = 114.
    EXPECT_EQ(Cdbs().front(), "46 02 00 00 00 00 00 00 72 00");
  }
  struct Atip {
    int byte6;
    TDiscType type;
  } atips[] = {{0xC0, TDiscType::kCdRw}, {0x80, TDiscType::kCdR}, {0x00, TDiscType::kCdRom}};
  // Without GET CONFIGURATION, ATIP byte 6 decides: C0h is CD-RW, 80h CD-R, 00h CD-ROM.
  for (const Atip& a : atips) {
    Attach(TSimMedium::kCdR);
    drive_->SetGetConfigurationSupported(false);
    drive_->SetAtip(a.byte6);
    EXPECT_EQ(device_->DetectDiscType(), a.type);
  }
  // Neither: the erasable bit of the disc information, then TEST UNIT READY.
  Attach(TSimMedium::kDvdRw);
  drive_->SetGetConfigurationSupported(false);
  // A DVD-RW medium comes out as kCdRw on this path.
  EXPECT_EQ(device_->DetectDiscType(), TDiscType::kCdRw);
  Attach(TSimMedium::kCdR);
  drive_->SetGetConfigurationSupported(false);
  EXPECT_EQ(device_->DetectDiscType(), TDiscType::kCdR);
  // A failing READ DISC INFORMATION (05/20/00) gives kCdRom; when TEST UNIT READY also reports not
  // ready (02/3A/00), kUnknown.
  drive_->InjectSense(0x51, 0x05, 0x20, 0x00);
  EXPECT_EQ(device_->DetectDiscType(), TDiscType::kCdRom);
  drive_->InjectSense(0x51, 0x05, 0x20, 0x00);
  drive_->InjectSense(0x00, 0x02, 0x3A, 0x00);
  EXPECT_EQ(device_->DetectDiscType(), TDiscType::kUnknown);
}

// Each pass writes 32 sectors at the next writable address of the open track and closes the
// session.
TEST_F(MmcGoldenTest, SessionsTracksAndExistingVolume) {
  Attach(TSimMedium::kCdR);
  std::vector<std::uint8_t> data(32 * 2048, 0xAB);
  ASSERT_TRUE(device_->SendWriteParameters(true, TDiscType::kCdR));
  EXPECT_EQ(device_->CompleteSessionCount(), 0);
  for (int s = 0; s < 2; ++s) {
    ASSERT_TRUE(device_->ReadTrackInformation(device_->LastTrackInLastSession()));
    const std::uint32_t nwa = device_->track_information().next_writable;
    // The drive refuses a write 16 sectors past that address; 65536 is 32 * 2048 bytes.
    EXPECT_FALSE(device_->Write10(nwa + 16, 32, data.data(), 65536));  // off the address
    ASSERT_TRUE(device_->Write10(nwa, 32, data.data(), 65536));
    ASSERT_TRUE(device_->CloseTrackOrSession(true, false, 0));
  }
  EXPECT_EQ(device_->CompleteSessionCount(), 2);  // two closed, an empty third
  EXPECT_EQ(device_->LastTrackInLastSession(), 3);
  ASSERT_TRUE(device_->ReadTrackInformation(2));
  // The second track starts after the first session's 32 sectors plus a 6750-sector gap.
  EXPECT_EQ(device_->track_information().track_start, 32u + 6750u);
  EXPECT_EQ(device_->track_information().track_size, 32u);

  Attach(TSimMedium::kDvdPlusRw);
  EXPECT_EQ(device_->ExistingVolumeSize(), 0u);  // blank
  std::vector<std::uint8_t> sector(32 * 2048, 0);
  // Writes a volume descriptor into sector at: type byte, "CD001", and the low 16 bits of size
  // little-endian in bytes 80-81.
  auto descriptor = [&](int at, std::uint8_t type, std::uint32_t size) {
    std::uint8_t* d = sector.data() + at * 2048;
    d[0] = type;
    std::memcpy(d + 1, "CD001", 5);
    d[80] = static_cast<std::uint8_t>(size);
    d[81] = static_cast<std::uint8_t>(size >> 8);
  };
  descriptor(16, 1, 1000);
  descriptor(17, 2, 1200);
  ASSERT_TRUE(device_->Write10(0, 32, sector.data(), 65536));
  EXPECT_EQ(device_->ExistingVolumeSize(), 1200u);  // the Joliet descriptor first
  // Spoiling sector 17's type byte leaves only the primary descriptor's 1000.
  sector[17 * 2048] = 0xFF;
  ASSERT_TRUE(device_->Write10(0, 32, sector.data(), 65536));
  EXPECT_EQ(device_->ExistingVolumeSize(), 1000u);
}

TEST_F(MmcGoldenTest, PollsOfAStuckDriveEndAtTheLimit) {
  Attach(TSimMedium::kDvdPlusRw);
  // A 30 ms limit with not-ready sense 02/04/04 repeated without end (-1) makes each polling call
  // give up; after ClearInjections the wait succeeds.
  device_->timings.poll_limit_ms = 30;
  drive_->InjectSense(0x51, 0x02, 0x04, 0x04, -1);
  EXPECT_FALSE(device_->WaitWhileNotReady());
  EXPECT_FALSE(device_->FormatDvdPlusRw());
  EXPECT_EQ(device_->CloseDisc(TDiscType::kDvdPlusRw, 1), TCloseResult::crNotReady);
  drive_->ClearInjections();
  EXPECT_TRUE(device_->WaitWhileNotReady());
}

}  // namespace
}  // namespace pictova::burner
