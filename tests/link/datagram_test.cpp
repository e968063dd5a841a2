// Requests as they leave the sending socket (caught on a loopback socket), and the readers of
// replies.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "link/datagram.h"
#include "link/link_state.h"
#include "platform/udp_socket.h"

namespace {

// The sink socket is bound on this loopback address and the sending socket is aimed at it, so
// every request can be caught as it left.
constexpr const char* Sink_Address = "127.0.0.211";

// Bit by bit, as the checksum is defined, so that it does not share the table's mistakes.
uint16_t Reference_Crc(const std::vector<uint8_t>& bytes, size_t from) {
    // MSB-first CRC-16 with polynomial 0x1021, initial value 0 and no final XOR, over
    // bytes[from..end); with from at or past the end it returns 0.
    uint16_t crc = 0;
    for (size_t i = from; i < bytes.size(); ++i) {
        crc ^= static_cast<uint16_t>(bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

bool Checksum_Matches(const std::vector<uint8_t>& d) {
    // The checksum covers byte 2 to the end and is stored little-endian in bytes 0 and 1.
    const uint16_t crc = Reference_Crc(d, 2);
    return d.size() >= 2 && d[0] == (crc & 0xFF) && d[1] == (crc >> 8);
}

class Datagram_Test : public ::testing::Test {
  protected:
    // Port 0 lets the system pick a free port for the sink; the sending socket is then aimed at
    // whatever port it got.
    void SetUp() override {
        Reset_Link_State();
        ASSERT_TRUE(sink_.Bind(Sink_Address, 0)) << sink_.Last_Error_Text();
        UDP_Client = std::make_unique<platform::Udp_Socket>();
        ASSERT_TRUE(UDP_Client->Aim(Sink_Address, sink_.Local_Port()));
    }
    void TearDown() override { Reset_Link_State(); }

    // Fills and sends one request the way every sender does, and returns what went out.
    std::vector<uint8_t> Send(const std::function<int32_t()>& fill) {
        Send_Request(Clear_Info::No, fill);
        return Catch();
    }
    // Waits up to 1000 ms for one datagram; on time-out it returns an empty vector, so a missing
    // request shows up as a size mismatch.
    std::vector<uint8_t> Catch() {
        std::vector<uint8_t> buffer(65536);
        const int length = sink_.Receive(buffer.data(), buffer.size(), 1000);
        if (length < 0) return {};
        buffer.resize(static_cast<size_t>(length));
        return buffer;
    }
    // True when not even one byte arrives within 100 ms.
    bool Nothing_Sent() {
        uint8_t byte;
        return sink_.Receive(&byte, 1, 100) < 0;
    }

    platform::Udp_Socket sink_;
};

std::vector<uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

TEST(Crc16XModem, CheckValueAndRange) {
    // The two leading bytes stand where a checksum would, so 9 bytes from start 2 are exactly
    // "123456789", whose XModem check value is 0x31C3.
    const auto check = Bytes("xx123456789");
    EXPECT_EQ(CRC16_XModem(check.data(), 2, 9), 0x31C3);
    // A length of zero or below covers nothing and gives the initial value 0.
    EXPECT_EQ(CRC16_XModem(check.data(), 2, 0), 0);
    EXPECT_EQ(CRC16_XModem(check.data(), 2, -5), 0);
    // Every single byte value, against the bitwise definition.
    for (int b = 0; b < 256; ++b) {
        const std::vector<uint8_t> one{0, 0, static_cast<uint8_t>(b)};
        EXPECT_EQ(CRC16_XModem(one.data(), 2, 1), Reference_Crc(one, 2)) << b;
    }
}

TEST(Crc16XModem, EqualsTheBitwiseDefinitionForEveryLengthAndStart) {
    // Eight bytes are folded in at a time: every length up to a whole transmit buffer, from
    // starts that are and are not aligned, covers the fold, the tail and their seam.
    std::mt19937 random(1021);
    // Room for the largest start, 5, plus the longest length, 1501, with bytes to spare.
    std::vector<uint8_t> buffer(1501 + 8);
    for (int32_t length = 0; length <= 1501; ++length)
        for (const int32_t start : {0, 2, 5}) {
            // The whole buffer is refilled for each case, so no case reuses another's bytes.
            for (auto& b : buffer)
                b = static_cast<uint8_t>(random());
            const std::vector<uint8_t> covered(buffer.begin(), buffer.begin() + start + length);
            ASSERT_EQ(CRC16_XModem(buffer.data(), start, length),
                      Reference_Crc(covered, static_cast<size_t>(start)))
                << length << " bytes from " << start;
        }
}

TEST_F(Datagram_Test, InfoRequestAnnouncingPort11000) {
    // Ten bytes: checksum in 0..1, frame bytes 3 and 0, command at 4, the port as a little-endian
    // int32 at 5..8 (11000 is 0x2AF8, so F8 2A 00 00), and byte 9 as padding.
    const auto d = Send([] { return Fill_Info_Request(11000); });
    EXPECT_EQ(d,
              (std::vector<uint8_t>{0xAB, 0x21, 0x03, 0x00, 0x02, 0xF8, 0x2A, 0x00, 0x00, 0x00}));
}

TEST_F(Datagram_Test, EveryRequestHasItsLengthFrameAndChecksum) {
    const std::vector<uint8_t> one_byte{0x42};
    const std::vector<uint8_t> full_chunk(Chunk_Data_Max, 0x5A);
    struct Case {
        const char* name;
        std::function<int32_t()> fill;
        size_t length;
        uint8_t command;
    };
    const Case cases[] = {
        {"reset jobs", [] { return Fill_Reset_Jobs_Request(); }, 6, Cmd_Reset_Jobs},
        {"status", [] { return Fill_Status_Request(); }, 10, Cmd_Status},
        {"info", [] { return Fill_Info_Request(11017); }, 10, Cmd_Info},
        {"tool name", [] { return Fill_Tool_Name_Request(118); }, 10, Cmd_Tool_Name},
        {"set clock", [] { return Fill_Set_Clock_Request(23, 59, 58, 31, 12, 2024); }, 14,
         Cmd_Set_Clock},
        {"chunk of 1", [&] { return Fill_File_Chunk(0, one_byte.data(), 1); }, 18, Cmd_File_Chunk},
        {"chunk of 1422", [&] { return Fill_File_Chunk(7, full_chunk.data(), Chunk_Data_Max); },
         1438, Cmd_File_Chunk},
        // n = 15 + 0 + 4 = 19, raised to 20.
        {"begin", [] { return Fill_File_Begin_Request(1, "", "a.nc"); }, 22, Cmd_File_Begin},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each request goes out with the frame bytes 3 and 0 at 2..3, its command at byte 4, and a
        // checksum that both the reference and Reply_Checksum_Valid accept.
        const auto d = Send(c.fill);
        ASSERT_EQ(d.size(), c.length);
        EXPECT_EQ(d[2], 3);
        EXPECT_EQ(d[3], 0);
        EXPECT_EQ(d[4], c.command);
        EXPECT_TRUE(Checksum_Matches(d));
        EXPECT_TRUE(Reply_Checksum_Valid(d.data(), static_cast<int32_t>(d.size())));
    }
}

TEST_F(Datagram_Test, PaddingKeepsEarlierBytesAndIsChecksummed) {
    const std::vector<uint8_t> data(20, 0xEE);
    // Index 0x44332211 lands at bytes 5..8 as 11 22 33 44 and the count 20 at byte 9; these stay
    // in Tx for the next request.
    const auto chunk = Send([&] { return Fill_File_Chunk(0x44332211, data.data(), 20); });
    ASSERT_EQ(chunk.size(), 38u);

    // A status request sets byte 4 only; 5..9 are what the chunk left.
    const auto status = Send([] { return Fill_Status_Request(); });
    ASSERT_EQ(status.size(), 10u);
    EXPECT_EQ(std::vector<uint8_t>(status.begin() + 5, status.end()),
              (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 20}));
    EXPECT_TRUE(Checksum_Matches(status));

    // The reset request's one padding byte is byte 5, and a change there changes the checksum.
    const auto reset_a = Send([] { return Fill_Reset_Jobs_Request(); });
    EXPECT_EQ(reset_a[5], 0x11);
    const auto reset_b = Send([] {
        // The fill runs inside Send_Request before the checksum is taken, so a byte written here
        // is sent and covered by it.
        Tx[5] = 0x12;
        return Fill_Reset_Jobs_Request();
    });
    EXPECT_EQ(reset_b[5], 0x12);
    EXPECT_TRUE(Checksum_Matches(reset_b));
    EXPECT_NE(std::vector<uint8_t>(reset_a.begin(), reset_a.begin() + 2),
              std::vector<uint8_t>(reset_b.begin(), reset_b.begin() + 2));
}

TEST_F(Datagram_Test, FillersWriteOnlyTheirOwnBytes) {
    struct Case {
        const char* name;
        std::function<int32_t()> fill;
        int first_untouched; // bytes from here to the end of Tx keep their value
    };
    const std::vector<uint8_t> data(3, 1);
    const Case cases[] = {
        {"status", [] { return Fill_Status_Request(); }, 5},
        {"reset jobs", [] { return Fill_Reset_Jobs_Request(); }, 5},
        {"tool name", [] { return Fill_Tool_Name_Request(3); }, 6},
        {"info", [] { return Fill_Info_Request(11000); }, 9},
        {"set clock", [] { return Fill_Set_Clock_Request(1, 2, 3, 4, 5, 2030); }, 11},
        {"chunk", [&] { return Fill_File_Chunk(1, data.data(), 3); }, 16},
        {"begin", [] { return Fill_File_Begin_Request(9, "ab", "cd"); }, 18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Tx is held as Send_Request holds it and filled with 0xC7, so any byte a filler writes
        // shows; bytes 0..3 must stay as they were, as they are left to the sending step.
        std::lock_guard<std::mutex> hold(Tx_Lock);
        Tx.fill(0xC7);
        c.fill();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Tx[i], 0xC7) << "frame byte " << i;
        for (int i = c.first_untouched; i < Buffer_Size; ++i)
            ASSERT_EQ(Tx[i], 0xC7) << "byte " << i;
    }
}

TEST_F(Datagram_Test, SetClockRequestFieldsAndYearByte) {
    struct Case {
        int year;
        uint8_t byte10;
    };
    // For these years byte 10 is the year less 2000, modulo 256: 2024 gives 24, 2255 gives 255 and
    // 2256 wraps to 0.
    for (const Case c : {Case{2024, 24}, Case{2000, 0}, Case{2255, 255}, Case{2256, 0}}) {
        SCOPED_TRACE(c.year);
        const auto d = Send([&] { return Fill_Set_Clock_Request(13, 45, 7, 29, 2, c.year); });
        ASSERT_EQ(d.size(), 14u);
        // Bytes 5..10 hold the first five arguments in order, then the year byte.
        EXPECT_EQ(std::vector<uint8_t>(d.begin() + 5, d.begin() + 11),
                  (std::vector<uint8_t>{13, 45, 7, 29, 2, c.byte10}));
    }
}

TEST_F(Datagram_Test, ToolNameRequestCarriesLowByteOfIndex) {
    EXPECT_EQ(Send([] { return Fill_Tool_Name_Request(118); })[5], 118);
    // Only the low byte of the index is sent: 0x101 goes out as 1.
    EXPECT_EQ(Send([] { return Fill_Tool_Name_Request(0x101); })[5], 1);
}

TEST_F(Datagram_Test, ChunkLayout) {
    std::vector<uint8_t> data(1422);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    const auto d = Send([&] { return Fill_File_Chunk(258, data.data(), 1422); });
    ASSERT_EQ(d.size(), 1438u);
    // Index as an int32 at 5, count as an int32 at 9, then the data from byte 13.
    EXPECT_EQ(Read_Int32(d.data(), 5), 258);
    EXPECT_EQ(Read_Int32(d.data(), 9), 1422);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), d.begin() + 13));
}

TEST_F(Datagram_Test, ChunkCountOutsideOneTo1422WritesAndSendsNothing) {
    const std::vector<uint8_t> data(1500, 9);
    for (int32_t count : {0, -1, 1423}) {
        SCOPED_TRACE(count);
        {
            std::lock_guard<std::mutex> hold(Tx_Lock);
            Tx.fill(0xC7);
            // A count outside 1..Chunk_Data_Max makes the filler return 0 and leave Tx untouched.
            EXPECT_EQ(Fill_File_Chunk(0, data.data(), count), 0);
            EXPECT_TRUE(std::all_of(Tx.begin(), Tx.end(), [](uint8_t b) { return b == 0xC7; }));
        }
        // Send_Request sends nothing when the filler returns 0.
        Send_Request(Clear_Info::No, [&] { return Fill_File_Chunk(0, data.data(), count); });
        EXPECT_TRUE(Nothing_Sent());
    }
}

TEST_F(Datagram_Test, BeginRequestFolderLayouts) {
    struct Case {
        const char* name;
        std::string folder;
        // The folder's length F at byte 11, then the folder, a zero, the file name and a zero;
        // bytes 9 and 10 are zero and the index is an int32 at 5.
        std::vector<uint8_t> from_byte_11; // F, folder, 0, file name, 0
    };
    const std::string thirty(30, 'F');
    // Thirty is 0x1E, so the length byte is '\x1E' ahead of the thirty folder bytes.
    const std::vector<uint8_t> thirty_layout =
        Bytes(std::string(1, '\x1E') + thirty + std::string("\0p.nc\0", 6));
    const Case cases[] = {
        // A K2 is sent the empty folder name as it is.
        {"empty (K2)", "", {0, 0, 'p', '.', 'n', 'c', 0}},
        // A K3's caller puts the single backslash in its place.
        {"backslash (K3)", "\\", {1, 0x5C, 0, 'p', '.', 'n', 'c', 0}},
        {"30 bytes", thirty, thirty_layout},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = Send([&] { return Fill_File_Begin_Request(-2, c.folder, "p.nc"); });
        // n is 15 plus the folder's length plus the name's 4 bytes; the datagram's size is
        // Request_Length(n).
        const size_t n = 15 + c.folder.size() + 4;
        ASSERT_EQ(d.size(), static_cast<size_t>(Request_Length(static_cast<int32_t>(n))));
        EXPECT_EQ(Read_Int32(d.data(), 5), -2);
        EXPECT_EQ(d[9], 0);
        EXPECT_EQ(d[10], 0);
        EXPECT_EQ(std::vector<uint8_t>(d.begin() + 11, d.begin() + 11 + c.from_byte_11.size()),
                  c.from_byte_11);
    }
    // The 30-byte folder's zero is byte 42, the file name starts at 43.
    const auto d = Send([&] { return Fill_File_Begin_Request(0, thirty, "p.nc"); });
    // A 30-byte folder fills bytes 12..41, so its zero is at 42 and the name starts at 43.
    EXPECT_EQ(d[42], 0);
    EXPECT_EQ(d[43], 'p');
}

TEST_F(Datagram_Test, BeginRequestThatWouldNotFitTxIsRefused) {
    const std::string folder(30, 'f');
    // F + N = 1481: n = 1496, the datagram 1498 bytes, the last byte in Tx at 1497.
    const auto fits =
        Send([&] { return Fill_File_Begin_Request(5, folder, std::string(1451, 'n')); });
    // With a 30-byte folder and a 1451-byte name, the name runs over 43..1493 and its zero is byte
    // 1494, that is 13 + 1481.
    ASSERT_EQ(fits.size(), 1498u);
    EXPECT_EQ(fits[13 + 1481], 0);
    EXPECT_TRUE(Checksum_Matches(fits));

    const std::string too_long(1452, 'n');
    {
        std::lock_guard<std::mutex> hold(Tx_Lock);
        Tx.fill(0xC7);
        // One byte more of name, or a name far past Tx, makes the filler return 0 with Tx
        // untouched.
        EXPECT_EQ(Fill_File_Begin_Request(5, folder, too_long), 0);
        EXPECT_EQ(Fill_File_Begin_Request(5, "", std::string(100000, 'n')), 0);
        EXPECT_TRUE(std::all_of(Tx.begin(), Tx.end(), [](uint8_t b) { return b == 0xC7; }));
    }
    Send_Request(Clear_Info::No, [&] { return Fill_File_Begin_Request(5, folder, too_long); });
    EXPECT_TRUE(Nothing_Sent());
}

TEST_F(Datagram_Test, SendRequestClearsInfoReceivedOnlyWhenAsked) {
    // Clear_Info::No leaves Info_Received set and Clear_Info::Yes clears it; both requests are
    // sent, so two datagrams are caught.
    Info_Received = true;
    Send_Request(Clear_Info::No, [] { return Fill_Status_Request(); });
    EXPECT_TRUE(Info_Received.load());
    Send_Request(Clear_Info::Yes, [] { return Fill_Status_Request(); });
    EXPECT_FALSE(Info_Received.load());
    EXPECT_EQ(Catch().size(), 10u);
    EXPECT_EQ(Catch().size(), 10u);
}

TEST(Send_Packet_Without_Socket, FramesTxAndSendsNothing) {
    Reset_Link_State();
    std::lock_guard<std::mutex> hold(Tx_Lock);
    // With no sending socket, Send_Packet still frames and checksums Tx: covering 8 bytes after
    // the checksum gives the same 0xAB 0x21 as the 10-byte info datagram for port 11000.
    Fill_Info_Request(11000);
    Send_Packet(8);
    EXPECT_EQ(Tx[0], 0xAB);
    EXPECT_EQ(Tx[1], 0x21);
}

TEST(Reply_Readers, TextWindows) {
    std::vector<uint8_t> b(60, 0);
    // A window full of non-zero bytes gives the whole window and not one byte more.
    std::fill(b.begin(), b.end(), 'J');
    // Both ends of the window are included, so 17..49 gives 33 bytes and 13..41 gives 29.
    EXPECT_EQ(Read_Text_Window(b.data(), 17, 49), std::string(33, 'J'));
    EXPECT_EQ(Read_Text_Window(b.data(), 13, 41), std::string(29, 'J'));
    b[20] = 0;
    // Reading stops at the first zero: a zero at 20 leaves bytes 17..19, and a zero at 17 gives
    // the empty string.
    EXPECT_EQ(Read_Text_Window(b.data(), 17, 49), "JJJ");
    b[17] = 0;
    EXPECT_EQ(Read_Text_Window(b.data(), 17, 49), "");
    // Bytes are taken as they are, whatever their value.
    b[6] = 0xC3;
    b[7] = 0xA9;
    b[8] = 0xFF;
    b[9] = 0;
    // The bytes are copied as they are, with no check that they form valid text.
    EXPECT_EQ(Read_Text_Window(b.data(), 6, 38), "\xC3\xA9\xFF");
}

TEST(Reply_Readers, NumbersAreLittleEndian) {
    const uint8_t b[] = {0, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x48, 0x40};
    // Little-endian: 78 56 34 12 reads as 0x12345678 and four FF bytes as -1.
    EXPECT_EQ(Read_Int32(b, 1), 0x12345678);
    EXPECT_EQ(Read_Int32(b, 5), -1);
    // 00 00 48 40 reads as 0x40480000, exponent 1 and mantissa 1.5625, which is 3.125.
    EXPECT_FLOAT_EQ(Read_Float(b, 9), 3.125f);
}

TEST(Reply_Readers, ChecksumCheck) {
    std::vector<uint8_t> d{0, 0, 9, 9, 2, 1, 2, 3};
    const uint16_t crc = Reference_Crc(d, 2);
    d[0] = static_cast<uint8_t>(crc & 0xFF);
    d[1] = static_cast<uint8_t>(crc >> 8);
    EXPECT_TRUE(Reply_Checksum_Valid(d.data(), 8));
    // The checksum in bytes 0..1 covers byte 2 to the given length, so leaving out the last byte
    // or flipping one bit fails, as do a length of 1 and a null buffer.
    EXPECT_FALSE(Reply_Checksum_Valid(d.data(), 7)); // the checksum covers to the very end
    d[7] ^= 1;
    EXPECT_FALSE(Reply_Checksum_Valid(d.data(), 8));
    EXPECT_FALSE(Reply_Checksum_Valid(d.data(), 1));
    EXPECT_FALSE(Reply_Checksum_Valid(nullptr, 8));
}

} // namespace
