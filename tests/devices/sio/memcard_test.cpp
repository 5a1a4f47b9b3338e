// Memory cards through SIO0: the read / write / get-ID exchanges byte by byte with the flag byte,
// the file written back at each good write, missing cards and bad checksums; the formatted
// image against an independent writer of the card format; files that must be left alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/timing/cycles.h"
#include "core/sched/interrupts.h"
#include "devices/sio/memcard.h"
#include "devices/sio/sio.h"
#include "devices/sio/sio_diag.h"
#include "platform/file_lock.h"
#include "platform/file_sync.h"
#include "support/disc_builder.h"
#include "support/sio_exchange.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// PSX_SOURCE_DIR is a string macro set by the build, so the script is found whatever folder the
// tests run from. The tests that use it also need python3 on the PATH.
const std::string kCardTool = std::string(PSX_SOURCE_DIR) + "/tests/devices/sio/memcard_card.py";

// Each call builds a fresh image in memory, so a test can change its copy and still compare other
// files with an untouched one.
Bytes formatted() {
    Bytes img(MEMCARD_BYTES);
    memcard_format(img.data());
    return img;
}

// The seed x lets a caller fold the address bytes in first: for frame 0x0001 the seed is 0x00 ^
// 0x01 = 0x01, and the data bytes are XORed onto that.
uint8_t xor_of(const uint8_t* p, size_t n, uint8_t x = 0) {
    for (size_t i = 0; i < n; ++i) x ^= p[i];
    return x;
}

// Builds the whole 140-byte read exchange. Its replies line up by index: 4 header bytes, 2 while
// the address is sent, 5C 5D at 6 and 7, the address again at 8 and 9, the frame at 10 to 137, the
// checksum at 138 and the end byte at 139. The tests below slice replies by these offsets.
Bytes read_cmd(uint8_t msb, uint8_t lsb) {
    Bytes b = {0x81, 0x52, 0x00, 0x00, msb, lsb};
    b.resize(140, 0x00);
    return b;
}

// Builds the 138-byte write exchange: 6 bytes of header and address, 128 of data, the checksum at
// index 134, and 3 zeros that clock out 5C, 5D and the status. data must hold at least 128 bytes,
// since the loop does not look at its size.
Bytes write_cmd(uint8_t msb, uint8_t lsb, const Bytes& data, int checksum_delta = 0) {
    Bytes b(6 + 128 + 1 + 3, 0x00);
    b[0] = 0x81;
    b[1] = 0x57;
    b[4] = msb;
    b[5] = lsb;
    for (size_t i = 0; i < 128; ++i) b[6 + i] = data[i];
    // The checksum covers both address bytes and the data. A nonzero checksum_delta spoils it
    // after the sum is made, so the rest of the command stays well formed; the cast wraps the
    // result to one byte.
    b[134] = static_cast<uint8_t>(xor_of(data.data(), 128, msb ^ lsb) + checksum_delta);
    return b;
}

// Sets up cycles, interrupts, SIO and both cards again for each test. That state is global and
// outlives a test, while gtest makes a new fixture object, and so a new temporary folder, every
// time.
struct Memcard : ::testing::Test {
    disc_test::TempDir dir;
    std::string card1, card2;
    void SetUp() override {
        psx_cycles_reset_for_boot();
        interrupts_init();
        sio_init();
        card1 = (dir / "card1.mcd").string();
        card2 = (dir / "card2.mcd").string();
        // With no slot paths given, both slots get their default names in this folder, which are
        // the two paths stored above.
        memcard_init_slots(dir.path().string().c_str(), nullptr);
    }
};

TEST_F(Memcard, NewCardFileIsTheFormattedImage) {
    ASSERT_TRUE(memcard_is_present(0));
    ASSERT_TRUE(memcard_is_present(1));
    const Bytes img = formatted();
    // No flush comes before this check: start-up itself must have put the complete image on disk.
    EXPECT_EQ(disc_test::read_bytes(card1), img);
    EXPECT_EQ(disc_test::read_bytes(card2), img);
    // Frame 63 starts at byte 63 * 128 = 8064, the last 128 bytes of the first 8192-byte block.
    EXPECT_TRUE(std::equal(img.begin(), img.begin() + 128, img.begin() + 63 * 128)) << "frame 63 repeats frame 0";
    // Comparing with a second implementation catches a mistake that memcard_format would make in
    // both the card file and the expected image.
    const fs::path py = dir / "py.mcd";
    ASSERT_TRUE(disc_test::run_command("python3 " + disc_test::shell_quote(kCardTool) + " format " +
                                       disc_test::shell_quote(py.string())));
    EXPECT_EQ(disc_test::read_bytes(py), img) << "an independent writer of the format agrees";
}

TEST_F(Memcard, ReadExchangeOfFrameZero) {
    const sio_test::Transfer t = sio_test::transfer(0, read_cmd(0, 0));
    // The first 10 replies are header and address, so 4D 43 are the frame's first two data bytes.
    // The second reply, 08, is the flag byte of a card that has not been written since start-up.
    Bytes want = {0xFF, 0x08, 0x5A, 0x5D, 0x00, 0x00, 0x5C, 0x5D, 0x00, 0x00, 0x4D, 0x43};
    // Fills up to index 136 with zeros, which leaves index 137 for the frame's last byte, 0E. That
    // byte is the XOR of the frame's others: 4D ^ 43 = 0E.
    want.resize(10 + 127, 0x00);
    want.push_back(0x0E);
    want.push_back(0x00);  // checksum: 0 ^ 0 ^ 4D ^ 43 ^ 0E
    want.push_back(0x47);
    EXPECT_EQ(t.replies, want);
    // Replies are counted from 0, so 139 is the last of the 140 bytes. No acknowledge follows it
    // because the exchange is over.
    EXPECT_EQ(t.first_unacked, 139u) << "every byte but the last is acknowledged";
    EXPECT_EQ(sio_get_mc_read_done(), 1u);
}

TEST_F(Memcard, WriteExchangeRewritesOnlyItsFrameAndClearsTheFlag) {
    Bytes data(128);
    // Neighbouring bytes differ, so a shifted or repeated byte shows up in the comparison, which a
    // constant fill would hide.
    for (int i = 0; i < 128; ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
    const sio_test::Transfer t = sio_test::transfer(0, write_cmd(0x00, 0x01, data));
    // While the data goes in, the reply at index 6 is the LSB just sent, 01, and the following
    // ones are zero: the card does not echo the data.
    Bytes want = {0xFF, 0x08, 0x5A, 0x5D, 0x00, 0x00, 0x01};
    want.resize(7 + 127, 0x00);
    // The zero answers the checksum byte at index 134; then come 5C, 5D and 47, the status of a
    // good write. That makes 138 replies, the last of them at index 137, which is the one left
    // unacknowledged.
    want.insert(want.end(), {0x00, 0x5C, 0x5D, 0x47});
    EXPECT_EQ(t.replies, want);
    EXPECT_EQ(t.first_unacked, 137u);
    Bytes img = formatted();
    // Frame 1 starts at byte 128. Comparing the whole image afterwards also proves that the other
    // 1023 frames are unchanged.
    std::copy(data.begin(), data.end(), img.begin() + 128);
    EXPECT_EQ(disc_test::read_bytes(card1), img) << "written back at once, bytes 128-255 only";
    EXPECT_EQ(disc_test::read_bytes(card2), formatted());

    // The flag byte: 0x00 on this port from now on, still 0x08 on the other.
    EXPECT_EQ(sio_test::transfer(0, read_cmd(0, 1)).replies[1], 0x00);
    // The flag belongs to the card, not to the controller: a write on port 0 must leave port 1's
    // flag alone.
    EXPECT_EQ(sio_test::transfer(1, read_cmd(0, 1)).replies[1], 0x08);
    const sio_test::Transfer back = sio_test::transfer(0, read_cmd(0, 1));
    EXPECT_EQ(Bytes(back.replies.begin() + 10, back.replies.begin() + 138), data);
    // The read checksum is seeded with MSB ^ LSB = 0x00 ^ 0x01, the same rule write_cmd follows
    // for the checksum it sends.
    EXPECT_EQ(back.replies[138], xor_of(data.data(), 128, 0x01));
}

TEST_F(Memcard, FailedWritesChangeNothing) {
    // An even number of equal bytes XORs to zero, so the right checksum here is just MSB ^ LSB.
    // The bad case should send 0x02 and sends 0x03.
    const Bytes data(128, 0x5A);
    struct Case {
        const char* name;
        uint8_t msb, lsb;
        int delta;
        // The status tells the two failures apart: 4E for a wrong checksum, FF for a frame outside
        // the card. The second case carries a correct checksum, so its address alone makes it
        // fail.
        uint8_t status;
    } cases[] = {
        {"bad checksum", 0x00, 0x02, 1, 0x4E},
        {"frame 1024", 0x04, 0x00, 0, 0xFF},
    };
    // Both cases run on the same card without a reset between them, so each must leave the file
    // exactly as formatted for the next to start from.
    for (const Case& c : cases) {
        const sio_test::Transfer t = sio_test::transfer(0, write_cmd(c.msb, c.lsb, data, c.delta));
        EXPECT_EQ(t.replies.back(), c.status) << c.name;
        EXPECT_EQ(disc_test::read_bytes(card1), formatted()) << c.name;
    }
    // Reading does not clear the flag, so the 0x00 seen here can only come from the failed writes
    // before it.
    EXPECT_EQ(sio_test::transfer(0, read_cmd(0, 0)).replies[1], 0x00) << "even a failed write ends the fresh flag";
}

TEST_F(Memcard, ReadBeyondTheCardAndGetId) {
    // Address 0x0400 is frame 1024, one past the last. The exchange still runs to its full length,
    // but gives FF for each data byte and ends with FF in place of 47.
    const sio_test::Transfer far = sio_test::transfer(0, read_cmd(0x04, 0x00));
    EXPECT_EQ(Bytes(far.replies.begin() + 10, far.replies.begin() + 138), Bytes(128, 0xFF));
    // The 128 FF bytes cancel out in the XOR, which leaves 0x04 ^ 0x00 = 0x04.
    EXPECT_EQ(far.replies[138], 0x04) << "MSB ^ LSB ^ 128 x 0xFF";
    EXPECT_EQ(far.replies[139], 0xFF);

    const sio_test::Transfer id = sio_test::transfer(1, {0x81, 0x53, 0, 0, 0, 0, 0, 0});
    // The last four replies give the card's size: 0x0400 = 1024 frames of 0x0080 = 128 bytes,
    // which makes 131072 bytes in all.
    EXPECT_EQ(id.replies, (Bytes{0xFF, 0x08, 0x5A, 0x5D, 0x04, 0x00, 0x00, 0x80}));
    EXPECT_EQ(id.first_unacked, 7u);

    // For a command the card does not know, the select byte is acknowledged but the command byte
    // is not. Its reply is FF, not the flag byte, so a later check of the flag must use a real
    // command.
    const sio_test::Transfer unknown = sio_test::transfer(0, {0x81, 0x58, 0});
    EXPECT_EQ(unknown.replies, (Bytes{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(unknown.first_unacked, 1u);
}

// Frame 0x3FF is the card's last: written, read and ended with 0x47 like any other frame; frame
// 0x400 lies past it, in the exchanges and in the image calls alike.
TEST_F(Memcard, TheLastFrameIsTheEdgeOfTheCard) {
    Bytes data(128);
    for (int i = 0; i < 128; ++i) data[i] = static_cast<uint8_t>(0xA5 ^ (i * 3));
    EXPECT_EQ(sio_test::transfer(0, write_cmd(0x03, 0xFF, data)).replies.back(), 0x47);
    Bytes img = formatted();
    // Frame 1023 starts at byte 1023 * 128 = 130944 and ends exactly at the image's end.
    std::copy(data.begin(), data.end(), img.end() - 128);
    EXPECT_EQ(disc_test::read_bytes(card1), img) << "the file's last 128 bytes";

    const sio_test::Transfer last = sio_test::transfer(0, read_cmd(0x03, 0xFF));
    // Replies 8 and 9 repeat the address the card took. Both bytes are nonzero here, so swapped
    // address bytes would show, which reads of frame 0 cannot reveal.
    EXPECT_EQ(Bytes(last.replies.begin() + 8, last.replies.begin() + 10), (Bytes{0x03, 0xFF}));
    EXPECT_EQ(Bytes(last.replies.begin() + 10, last.replies.begin() + 138), data);
    EXPECT_EQ(last.replies[138], xor_of(data.data(), 128, 0x03 ^ 0xFF));
    EXPECT_EQ(last.replies[139], 0x47);
    const sio_test::Transfer past = sio_test::transfer(0, read_cmd(0x04, 0x00));
    EXPECT_EQ(Bytes(past.replies.begin() + 10, past.replies.begin() + 138), Bytes(128, 0xFF));
    EXPECT_EQ(past.replies[139], 0xFF);
    // The checksum sent is correct for this address, so the FF status comes from the range check.
    EXPECT_EQ(sio_test::transfer(0, write_cmd(0x04, 0x00, data)).replies.back(), 0xFF);
    EXPECT_EQ(disc_test::read_bytes(card1), img) << "a write past the end changes nothing";

    uint8_t frame[128];
    ASSERT_EQ(memcard_read_sector(0, 1023, frame), 0);
    EXPECT_EQ(Bytes(frame, frame + 128), data);
    // A known fill makes a partial copy visible: the refused read must not touch the caller's
    // buffer.
    std::memset(frame, 0x11, sizeof frame);
    EXPECT_EQ(memcard_read_sector(0, 1024, frame), -1);
    EXPECT_EQ(Bytes(frame, frame + 128), Bytes(128, 0x11)) << "left as it was";
    EXPECT_EQ(memcard_write_sector(0, 1024, frame), -1);
    uint8_t tail[4] = {};
    // 0x1FFFF = 131071 is the last byte of the image, so 1 of the 4 requested bytes can be copied.
    // One byte further, at 0x20000, nothing is left and the result is 0.
    EXPECT_EQ(memcard_debug_read_buffer(0, 0x1FFFF, 4, tail), 1u) << "clamped at the image's end";
    EXPECT_EQ(tail[0], data[127]);
    EXPECT_EQ(memcard_debug_read_buffer(0, 0x20000, 4, tail), 0u);
}

TEST_F(Memcard, AbsentCardDoesNotAcknowledgeTheSelect) {
    // The fields are path and enable flag for slot 0, then the same for slot 1. A null path with
    // flag 1 takes the default file; flag 0 leaves the slot without a card.
    const MemcardSlotPaths paths = {nullptr, 1, nullptr, 0};
    memcard_init_slots(dir.path().string().c_str(), &paths);
    EXPECT_TRUE(memcard_is_present(0));
    EXPECT_FALSE(memcard_is_present(1));
    const sio_test::Transfer t = sio_test::transfer(1, read_cmd(0, 0));
    // Not even the first byte is acknowledged, which is how the guest tells an empty slot from a
    // card that rejects a command, where the first unacknowledged byte is 1.
    EXPECT_EQ(t.first_unacked, 0u);
    EXPECT_EQ(t.replies[0], 0xFF);
    EXPECT_EQ(t.replies[1], 0xFF);
    EXPECT_FALSE(sio_card_protocol_active());
}

TEST_F(Memcard, DeselectInTheMiddleOfAReadLeavesNothingParked) {
    // Stops after 8 of a read's 140 bytes, with the address already taken. The final argument
    // keeps the port selected, so the card protocol is still active until deselect ends it.
    sio_test::transfer(0, {0x81, 0x52, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00}, true);
    EXPECT_TRUE(sio_card_protocol_active());
    sio_test::deselect();
    EXPECT_FALSE(sio_card_protocol_active());
    // A status of 47 at the end shows that the new exchange started at its first byte and did not
    // carry on from the abandoned one.
    EXPECT_EQ(sio_test::transfer(0, read_cmd(0, 0)).replies.back(), 0x47) << "the next read starts cleanly";
}

TEST_F(Memcard, CardAckWaitsWhileIrq7IsStillPending) {
    sio_test::select(0);
    sio_write(sio_test::kData, 0x81);
    i_stat = 1u << PSX_IRQ_SIO;  // the guest has not acknowledged the previous interrupt
    // These two steps bring the acknowledge to the point where it is due, but the bit set in
    // i_stat holds it back.
    sio_advance(1088);
    sio_advance(170);
    // Steps of exactly 16 cycles keep in phase with the retries, so after each one a full 16
    // cycles remain until the next. Another step size would make the 15 + 1 split below miss its
    // edge.
    for (int i = 0; i < 100; ++i) sio_advance(16);
    EXPECT_EQ(sio_cycles_to_irq(0xFFFFFFFF), 16u) << "retried every 16 cycles";
    i_stat = 0;
    // Stops one cycle short of the next retry, so clearing i_stat must not release the interrupt
    // by itself.
    sio_advance(15);
    EXPECT_EQ(i_stat, 0u);
    sio_advance(1);
    EXPECT_EQ(i_stat, 1u << PSX_IRQ_SIO) << "16 cycles after the acknowledge, not before";
}

TEST_F(Memcard, CardFromTheIndependentWriterReadsBack) {
    Bytes payload(8192);
    // i * 31 alone repeats every 256 bytes, which is two frames, so frames 0 and 42 of the payload
    // would be equal. XORing in the frame number i >> 7 makes them differ, and a read of the wrong
    // frame is noticed.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>((i * 31) ^ (i >> 7));
    const fs::path data = dir / "payload.bin", card = dir / "py.mcd";
    disc_test::write_bytes(data, payload);
    ASSERT_TRUE(disc_test::run_command("python3 " + disc_test::shell_quote(kCardTool) + " write " +
                                       disc_test::shell_quote(card.string()) + " SAVE01 " +
                                       disc_test::shell_quote(data.string())));
    const MemcardSlotPaths paths = {card.c_str(), 1, nullptr, 0};
    // SetUp has already bound slot 0 to card1.mcd; this second start-up replaces that with the
    // card made by the script.
    memcard_init_slots(dir.path().string().c_str(), &paths);
    ASSERT_TRUE(memcard_is_present(0));
    // Frame 1 is the first directory entry: its state byte is at offset 0 and the file name at
    // offset 10, after the 10 reply bytes that come before the data.
    const sio_test::Transfer dirf = sio_test::transfer(0, read_cmd(0, 1));
    EXPECT_EQ(dirf.replies[10], 0x51) << "first block in use";
    // The string is built up to the first zero byte, so this also needs the name to be
    // zero-terminated inside the frame.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&dirf.replies[10 + 10])), "SAVE01");
    // Samples frames 0, 21, 42 and 63 of the payload, so both ends of the block are covered. The
    // block's data starts at card frame 64.
    for (uint8_t f = 0; f < 64; f += 21) {
        const sio_test::Transfer t = sio_test::transfer(0, read_cmd(0, static_cast<uint8_t>(64 + f)));
        EXPECT_EQ(Bytes(t.replies.begin() + 10, t.replies.begin() + 138),
                  Bytes(payload.begin() + f * 128, payload.begin() + f * 128 + 128))
            << "frame " << 64 + f;
    }
    MemcardSummary s;
    ASSERT_EQ(memcard_summary_path(card.c_str(), &s), 0);
    EXPECT_EQ(s.exists, 1);
    EXPECT_EQ(s.valid, 1);
    EXPECT_EQ(s.used_blocks, 1);
    EXPECT_EQ(s.used[0], 1);
    // The card has 131072 / 8192 = 16 blocks. The first holds the header and directory, which
    // leaves 15 for saves.
    EXPECT_EQ(s.total_blocks, 15u);
    EXPECT_EQ(s.bytes_read, MEMCARD_BYTES);
    // A missing file is an answer, not an error: the call returns 0 with exists cleared and the
    // block total still filled in. A null result pointer gives -1.
    ASSERT_EQ(memcard_summary_path((dir / "none.mcd").c_str(), &s), 0);
    EXPECT_EQ(s.exists, 0);
    EXPECT_EQ(s.valid, 0);
    EXPECT_EQ(s.total_blocks, 15u);
    EXPECT_EQ(memcard_summary_path(card.c_str(), nullptr), -1);
}

// Files that cannot serve as a card stay byte for byte as they were, through start-up, a write
// attempt and the shutdown flush, and the message says why.
TEST(MemcardFiles, UnusableFilesAreLeftAlone) {
    disc_test::TempDir dir;
    struct Case {
        const char* name;
        void (*make)(const fs::path& p);
        // A piece of the message expected on stderr. For wrong sizes it includes the actual
        // length: the long file is 131072 + 1 = 131073 bytes.
        const char* why;
    } cases[] = {
        {"short", [](const fs::path& p) { disc_test::write_bytes(p, Bytes(1000, 0x11)); }, "1000 bytes long"},
        {"long", [](const fs::path& p) { disc_test::write_bytes(p, Bytes(MEMCARD_BYTES + 1, 0x22)); }, "131073 bytes long"},
        {"empty", [](const fs::path& p) { disc_test::write_bytes(p, Bytes()); }, "0 bytes long"},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, "is a folder"},
        {"link loop", [](const fs::path& p) { fs::create_symlink(p, p); }, "cannot be examined"},
        {"under a file", [](const fs::path& p) { disc_test::write_bytes(p.parent_path() / "plain", Bytes(4, 1)); },
         "cannot be created"},
    };
    for (const Case& c : cases) {
        const fs::path sub = dir / c.name;
        fs::create_directory(sub);
        fs::path card = sub / "card1.mcd";
        c.make(card);
        // make received the usual card path but created a plain file beside it. The card is now
        // placed below that file, where no folder can exist, so creating it must fail.
        if (std::string(c.name) == "under a file") card = sub / "plain" / "card1.mcd";
        std::error_code ec;
        // The error_code form is needed because the link loop cannot be resolved, and the other
        // form would throw.
        const bool regular = fs::is_regular_file(card, ec);
        const auto before = regular ? disc_test::read_bytes(card) : Bytes();
        // paths holds bare pointers, so the string must stay alive while they are used.
        const std::string cs = card.string();
        const MemcardSlotPaths paths = {cs.c_str(), 1, nullptr, 0};
        testing::internal::CaptureStderr();
        memcard_init_slots(sub.string().c_str(), &paths);
        sio_init();
        sio_test::transfer(0, write_cmd(0, 1, Bytes(128, 0x33)));
        memcard_flush_all();
        EXPECT_FALSE(memcard_is_present(0)) << c.name;
        // The image passed in is a valid card, so the refusal comes from the slot being absent and
        // not from the data.
        EXPECT_EQ(memcard_import_raw(0, formatted().data()), -1) << c.name << ": an import does not replace it either";
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.why), std::string::npos) << c.name << ": " << err;
        EXPECT_NE(err.find("stays absent"), std::string::npos) << c.name << ": " << err;
        if (regular) {
            EXPECT_EQ(disc_test::read_bytes(card), before) << c.name;
        }
        if (std::string(c.name) == "folder") {
            EXPECT_TRUE(fs::is_directory(card));
        }
        // The temporary name is checked too: a refused card must not even get as far as staging a
        // copy.
        EXPECT_FALSE(fs::exists(fs::path(cs + ".tmp"), ec)) << c.name;
    }
}

TEST(MemcardFiles, OverlongPathIsRefusedNotCut) {
    disc_test::TempDir dir;
    const std::string longname = (dir / std::string(600, 'x')).string();
    // Slot 1 is enabled with its default file, to show that refusing card 1 does not stop card 2
    // from being set up.
    const MemcardSlotPaths paths = {longname.c_str(), 1, nullptr, 1};
    testing::internal::CaptureStderr();
    memcard_init_slots(dir.path().string().c_str(), &paths);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(memcard_is_present(0));
    EXPECT_NE(err.find("longer than 511"), std::string::npos) << err;
    EXPECT_TRUE(memcard_is_present(1));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"card2.mcd", "card2.mcd.lock"})) << "only card 2 and its lock";
}

TEST(MemcardFiles, FailedWriteBackIsReportedAndRetried) {
    disc_test::TempDir dir;
    const fs::path sub = dir / "cards";
    // The folder does not exist yet; start-up creates it along with the cards.
    memcard_init_slots(sub.string().c_str(), nullptr);
    ASSERT_TRUE(memcard_is_present(0));
    fs::remove_all(sub);  // the folder disappears under the running card
    const Bytes frame(128, 0x77);
    testing::internal::CaptureStderr();
    // The write succeeds because it changes the image in memory; the missing folder is met at the
    // flush, which returns -1.
    EXPECT_EQ(memcard_write_sector(0, 5, frame.data()), 0);
    EXPECT_EQ(memcard_flush(0), -1);
    EXPECT_EQ(memcard_import_raw(0, formatted().data()), -1) << "a failed import is reported as failure";
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot be written"), std::string::npos) << err;
    int present = 0, dirty = 0;
    memcard_debug_info(0, nullptr, nullptr, &present, &dirty);
    // The dirty mark must survive a failed flush, or the next flush would see nothing to do and
    // the change would be lost.
    EXPECT_EQ(dirty, 1) << "kept for the next try";
    fs::create_directories(sub);
    EXPECT_EQ(memcard_flush(0), 0);
    memcard_debug_info(0, nullptr, nullptr, &present, &dirty);
    EXPECT_EQ(dirty, 0);
    // The file holds the imported image, not the one with frame 5 filled with 0x77: the import had
    // replaced the card in memory although saving it failed.
    EXPECT_EQ(disc_test::read_bytes(sub / "card1.mcd"), formatted());
    EXPECT_FALSE(fs::exists(sub / "card1.mcd.tmp"));
}

TEST(MemcardFiles, LinkedCardIsWrittenThroughTheLink) {
    disc_test::TempDir dir;
    const fs::path real = dir / "real.mcd", link = dir / "card1.mcd";
    disc_test::write_bytes(real, formatted());
    fs::create_symlink(real, link);
    memcard_init_slots(dir.path().string().c_str(), nullptr);
    ASSERT_TRUE(memcard_is_present(0));
    const Bytes frame(128, 0x42);
    memcard_write_sector(0, 64, frame.data());
    ASSERT_EQ(memcard_flush(0), 0);
    // A rename onto card1.mcd would have replaced the link with a plain file and left real.mcd
    // with the old data, so the link has to be resolved before the write.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(disc_test::read_bytes(real)[64 * 128], 0x42);
}

// A link planted at the card's temporary name ("card1.mcd.tmp") is removed, not written
// through: the file it points to keeps its bytes and the card is saved as a file of its own.
TEST(MemcardFiles, LinkAtTheTemporaryNameIsNotWrittenThrough) {
    disc_test::TempDir dir;
    // The name of the second file does not matter; it stands for any file of the user's that the
    // link could lead to.
    const fs::path card = dir / "card1.mcd", victim = dir / "keybinds.ini";
    disc_test::write_bytes(card, formatted());
    const Bytes user(100, 0x11);
    disc_test::write_bytes(victim, user);
    fs::create_symlink(victim, dir / "card1.mcd.tmp");
    memcard_init_slots(dir.path().string().c_str(), nullptr);
    ASSERT_TRUE(memcard_is_present(0));
    const Bytes frame(128, 0x42);
    memcard_write_sector(0, 64, frame.data());
    ASSERT_EQ(memcard_flush(0), 0);
    // Opening the temporary name for writing without removing the link first would have
    // overwritten these 100 bytes.
    EXPECT_EQ(disc_test::read_bytes(victim), user);
    EXPECT_FALSE(fs::is_symlink(card));
    EXPECT_EQ(disc_test::read_bytes(card).size(), formatted().size());
    EXPECT_EQ(disc_test::read_bytes(card)[64 * 128], 0x42);
    // symlink_status looks at the name itself without following it, so a link left behind would
    // count as existing wherever it points.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "card1.mcd.tmp")));
}

// A link whose card is still to be made gets the new card where it points and stays a link;
// one into a folder that does not exist is refused and left as it is.
TEST(MemcardFiles, DanglingLinkGetsTheNewCardAtItsTarget) {
    disc_test::TempDir dir;
    fs::create_directory(dir / "store");
    const fs::path link = dir / "card1.mcd", chain = dir / "card2.mcd";
    fs::create_symlink("store/new.mcd", link);  // relative to the link's folder
    // The target's folder is absent, unlike store above, and start-up must not create it on the
    // link's behalf.
    fs::create_symlink(dir / "gone" / "x.mcd", chain);
    testing::internal::CaptureStderr();
    memcard_init_slots(dir.path().string().c_str(), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(memcard_is_present(0));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(disc_test::read_bytes(dir / "store" / "new.mcd"), formatted());
    const Bytes frame(128, 0x5A);
    memcard_write_sector(0, 70, frame.data());
    ASSERT_EQ(memcard_flush(0), 0);
    // The first save after creation must also go through the link, so the check is repeated once a
    // flush has replaced the target.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(disc_test::read_bytes(dir / "store" / "new.mcd")[70 * 128], 0x5A);

    EXPECT_FALSE(memcard_is_present(1));
    EXPECT_NE(err.find("whose folder does not exist"), std::string::npos) << err;
    EXPECT_TRUE(fs::is_symlink(chain));
    EXPECT_FALSE(fs::exists(dir / "gone"));
    EXPECT_EQ(memcard_import_raw(1, formatted().data()), -1);
    EXPECT_TRUE(fs::is_symlink(chain));
}

// Moving a slot to another file judges that file as start-up does: a file that is no card is
// never written over, a card there is read, a missing file becomes a new card.
TEST(MemcardFiles, RebindingJudgesTheNewFile) {
    disc_test::TempDir dir;
    memcard_init_slots(dir.path().string().c_str(), nullptr);
    ASSERT_TRUE(memcard_is_present(0));
    const fs::path other = dir / "other.bin", card = dir / "kept.mcd", fresh = dir / "sub" / "fresh.mcd";
    // Half the size of a card, so the size alone rules it out.
    const Bytes not_card(65536, 0x11);
    disc_test::write_bytes(other, not_card);
    Bytes image = formatted();
    image[100 * 128] = 0x99;
    disc_test::write_bytes(card, image);
    const Bytes frame(128, 0x42);

    testing::internal::CaptureStderr();
    // The result is 0 although the slot ends up without a card. Callers must ask
    // memcard_is_present to learn whether the new file was accepted.
    EXPECT_EQ(memcard_rebind_path(0, other.string().c_str()), 0);
    EXPECT_FALSE(memcard_is_present(0));
    // Write, import and flush are each tried on the refused slot; any of them reaching the file
    // would change the comparison below.
    memcard_write_sector(0, 5, frame.data());
    memcard_import_raw(0, formatted().data());
    memcard_flush_all();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("65536 bytes long"), std::string::npos) << err;
    EXPECT_EQ(disc_test::read_bytes(other), not_card);

    EXPECT_EQ(memcard_rebind_path(0, card.string().c_str()), 0);
    ASSERT_TRUE(memcard_is_present(0));
    uint8_t got[128];
    ASSERT_EQ(memcard_read_sector(0, 100, got), 0);
    EXPECT_EQ(got[0], 0x99);

    EXPECT_EQ(memcard_rebind_path(0, fresh.string().c_str()), 0);
    ASSERT_TRUE(memcard_is_present(0));
    // Its folder sub did not exist, so the move creates missing folders as start-up does.
    EXPECT_EQ(disc_test::read_bytes(fresh), formatted());

    // The same for a move of both slots into a folder whose card1.mcd is no card.
    const fs::path moved = dir / "moved";
    fs::create_directory(moved);
    disc_test::write_bytes(moved / "card1.mcd", not_card);
    testing::internal::CaptureStderr();
    // Unlike the single-slot move, this one returns -1 when a slot is refused. The other slot is
    // still moved, so card2.mcd exists in the new folder afterwards.
    EXPECT_EQ(memcard_rebind_dir(moved.string().c_str()), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(memcard_is_present(0));
    memcard_flush_all();
    EXPECT_EQ(disc_test::read_bytes(moved / "card1.mcd"), not_card);
    EXPECT_EQ(disc_test::read_bytes(moved / "card2.mcd"), formatted());
}

// A write killed midway leaves "<card>.tmp"; the next start removes it, but never the
// temporary of a write still running (which holds it locked).
TEST(MemcardFiles, StaleTemporaryIsRemovedAtStart) {
    disc_test::TempDir dir;
    const fs::path tmp1 = dir / "card1.mcd.tmp", tmp2 = dir / "card2.mcd.tmp";
    disc_test::write_bytes(tmp1, Bytes(5000, 0x44));
    disc_test::write_bytes(tmp2, Bytes(7000, 0x45));
    disc_test::write_bytes(dir / "card2.mcd", formatted());  // no write of card 2 waits for the lock
    // flock needs no write access, and its lock belongs to the open file and not to the process.
    // Holding it through this descriptor therefore blocks the card code in the same process, as
    // another program would.
    const int held = ::open(tmp2.string().c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    memcard_init_slots(dir.path().string().c_str(), nullptr);
    EXPECT_TRUE(memcard_is_present(0));
    EXPECT_FALSE(fs::exists(tmp1));
    EXPECT_TRUE(fs::exists(tmp2)) << "a live write's temporary stays";
    ::close(held);
    // The lock went with the descriptor, so the same file now counts as left over and this start
    // removes it.
    memcard_init_slots(dir.path().string().c_str(), nullptr);
    EXPECT_FALSE(fs::exists(tmp2));
}

// The identity and time of a file, to tell that nobody replaced or wrote it.
struct FileStamp {
    ino_t ino = 0;
    long long mtime_ns = 0;
    Bytes bytes;
    bool operator==(const FileStamp&) const = default;
};
// Follows links, and returns an empty stamp if the file cannot be examined. Two stamps of a
// missing file are therefore equal, so the file must exist for a comparison to mean something.
FileStamp stamp(const fs::path& p) {
    struct stat st {};
    FileStamp f;
    if (::stat(p.c_str(), &st) != 0) return f;
    f.ino = st.st_ino;
    f.mtime_ns = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    f.bytes = disc_test::read_bytes(p);
    return f;
}

// A card whose lock file another program holds stays absent for the whole run: no read, no
// write, no new card over it, whatever asks (a write command, an import, a move back onto it,
// a reload, the closing write-back); its lock file stays the other program's.
TEST(MemcardFiles, CardInUseByAnotherProgramIsLeftAlone) {
    disc_test::TempDir dir;
    const fs::path card1 = dir / "card1.mcd", lock1 = dir / "card1.mcd.lock";
    Bytes saved = formatted();
    saved[100 * 128] = 0x77;
    disc_test::write_bytes(card1, saved);
    PsxFileLock other;
    // Takes the lock under the name the card code uses, the card's path plus ".lock". It must
    // happen before start-up, which would otherwise take the lock itself.
    ASSERT_EQ(psx_file_lock_take(&other, lock1.c_str()), PSX_FILE_LOCK_TAKEN);
    const FileStamp before = stamp(card1);

    testing::internal::CaptureStderr();
    memcard_init_slots(dir.path().string().c_str(), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(memcard_is_present(0));
    EXPECT_TRUE(memcard_is_present(1)) << "card 2 is no other program's";
    // The whole output is compared, so a further message, for instance about card 2, would fail
    // the test as well.
    EXPECT_EQ(err, "psxvarnok: memory card 1 (" + card1.string() +
                       "): is in use by another running program (it holds card1.mcd.lock); the card stays absent\n");

    testing::internal::CaptureStderr();
    sio_init();
    sio_test::transfer(0, write_cmd(0, 1, Bytes(128, 0x33)));
    EXPECT_EQ(memcard_write_sector(0, 1, Bytes(128, 0x34).data()), -1);
    EXPECT_EQ(memcard_import_raw(0, formatted().data()), -1);
    memcard_flush_all();
    // The move back onto the same file reports 0 as other moves do; the slot staying absent is
    // what shows that the lock was respected.
    EXPECT_EQ(memcard_rebind_path(0, card1.c_str()), 0);
    EXPECT_FALSE(memcard_is_present(0));
    memcard_reload_bound();
    EXPECT_FALSE(memcard_is_present(0));
    memcard_close_all();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(stamp(card1) == before) << "the card file was written or replaced";
    EXPECT_FALSE(fs::exists(dir / "card1.mcd.tmp"));
    EXPECT_TRUE(fs::exists(lock1)) << "the other program's lock file is not ours to remove";

    // Once the other program has ended, the next run has the card and its save.
    psx_file_lock_release(&other);
    // A fresh start-up is what looks at the lock again. The value 0x77 then proves that the saved
    // card was read and not formatted anew.
    memcard_init_slots(dir.path().string().c_str(), nullptr);
    ASSERT_TRUE(memcard_is_present(0));
    uint8_t got[128];
    ASSERT_EQ(memcard_read_sector(0, 100, got), 0);
    EXPECT_EQ(got[0], 0x77);
    memcard_close_all();
}

// Both slots on one file would write two images into it: the second slot stays absent, however
// the file is spelled.
TEST(MemcardFiles, BothSlotsOnOneFile) {
    disc_test::TempDir dir;
    fs::create_directory(dir / "sub");
    const std::string card = (dir / "shared.mcd").string();
    // The target does not exist yet, which create_symlink allows; the first round creates it as
    // card 1.
    fs::create_symlink(card, dir / "link.mcd");
    // The same text, a "." step, a ".." step and a link: comparing path strings would recognise
    // just the first.
    const std::string spellings[] = {card, (dir / "." / "shared.mcd").string(), (dir / "sub" / ".." / "shared.mcd").string(),
                                     (dir / "link.mcd").string()};
    for (const std::string& second : spellings) {
        SCOPED_TRACE(second);
        const MemcardSlotPaths paths = {card.c_str(), 1, second.c_str(), 1};
        testing::internal::CaptureStderr();
        memcard_init_slots(dir.path().string().c_str(), &paths);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(memcard_is_present(0));
        EXPECT_FALSE(memcard_is_present(1));
        // A link is said by the file it leads to.
        const std::string said = second == spellings[3] ? card : second;
        EXPECT_EQ(err, "psxvarnok: memory card 2 (" + said + "): is the card file of memory card 1 too; the card stays absent\n");
        // Gives card 1's lock up, so the next spelling starts from the same state.
        memcard_close_all();
    }

    // Another file for card 2, held by another program, is that program's, not card 1's.
    const std::string other = (dir / "other.mcd").string();
    PsxFileLock held;
    // Here the lock is held from outside the card slots, so the message must name the other
    // program. It must not be taken for the clash between the two slots tested above.
    ASSERT_EQ(psx_file_lock_take(&held, (other + ".lock").c_str()), PSX_FILE_LOCK_TAKEN);
    const MemcardSlotPaths paths = {card.c_str(), 1, other.c_str(), 1};
    testing::internal::CaptureStderr();
    memcard_init_slots(dir.path().string().c_str(), &paths);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "psxvarnok: memory card 2 (" + other + "): is in use by another running program (it holds other.mcd.lock); "
              "the card stays absent\n");
    EXPECT_TRUE(memcard_is_present(0));
    memcard_close_all();
    psx_file_lock_release(&held);
}

// Closing the cards writes back what is left, then gives the locks up and removes their files;
// nothing is written after that.
TEST(MemcardFiles, ClosingWritesBackThenGivesTheLocksUp) {
    disc_test::TempDir dir;
    memcard_init_slots(dir.path().string().c_str(), nullptr);
    const fs::path card1 = dir / "card1.mcd";
    EXPECT_TRUE(fs::is_regular_file(dir / "card1.mcd.lock"));
    EXPECT_TRUE(fs::is_regular_file(dir / "card2.mcd.lock"));
    PsxFileLock other;
    // The second take comes from the same process and is still refused, so the lock also protects
    // against a second user within one program.
    EXPECT_EQ(psx_file_lock_take(&other, (dir / "card1.mcd.lock").c_str()), PSX_FILE_LOCK_HELD);
    // No flush follows, so the bytes found on disk below must have been written by
    // memcard_close_all.
    ASSERT_EQ(memcard_write_sector(0, 7, Bytes(128, 0x5C).data()), 0);
    memcard_close_all();
    EXPECT_EQ(disc_test::read_bytes(card1)[7 * 128], 0x5C);
    EXPECT_FALSE(fs::exists(dir / "card1.mcd.lock"));
    EXPECT_FALSE(fs::exists(dir / "card2.mcd.lock"));
    EXPECT_FALSE(memcard_is_present(0));
    const FileStamp closed = stamp(card1);
    // After closing, a write must be refused outright: the lock is gone and another program may
    // already own the file.
    EXPECT_EQ(memcard_write_sector(0, 8, Bytes(128, 0x5D).data()), -1);
    memcard_flush_all();
    EXPECT_TRUE(stamp(card1) == closed);
    // The name can be locked again, so closing released the lock and did not merely delete its
    // file.
    ASSERT_EQ(psx_file_lock_take(&other, (dir / "card1.mcd.lock").c_str()), PSX_FILE_LOCK_TAKEN);
    psx_file_lock_release(&other);
}

// A write that fails removes its temporary at once.
TEST(MemcardFiles, FailedWriteLeavesNoTemporary) {
    disc_test::TempDir dir;
    const fs::path target = dir / "full";
    // The temporary is written beside the target and then renamed, so this makes the last step
    // fail, when a finished temporary already exists and has to be cleaned up.
    fs::create_directories(target / "inside");  // a rename over a folder that is not empty fails
    EXPECT_EQ(memcard_format_file(target.string().c_str()), -1);
    EXPECT_FALSE(fs::exists(dir / "full.tmp"));
    // The same target goes to the general replace function directly, to show that the clean-up
    // holds for it too and not just for card files.
    EXPECT_FALSE(psx_file_replace_atomic(target.string().c_str(), "x", 1));
    EXPECT_FALSE(fs::exists(dir / "full.tmp"));
}

}  // namespace
