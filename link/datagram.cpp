#include "link/datagram.h"

#include <array>
#include <cstring>

#include "link/link_state.h"

namespace {

constexpr uint16_t Crc_Polynomial = 0x1021;
constexpr int Crc_Slices = 8;
using Crc_Table = std::array<uint16_t, 256>;

// Table k gives the checksum of one byte followed by k zero bytes, so that eight bytes are
// folded in with eight look-ups instead of eight rounds of eight shifts.
constexpr std::array<Crc_Table, Crc_Slices> Make_Crc_Tables() {
    std::array<Crc_Table, Crc_Slices> tables{};
    for (int byte = 0; byte < 256; ++byte) {
        uint16_t crc = static_cast<uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ Crc_Polynomial)
                                 : static_cast<uint16_t>(crc << 1);
        tables[0][byte] = crc;
    }
    for (int k = 1; k < Crc_Slices; ++k)
        for (int byte = 0; byte < 256; ++byte) {
            const uint16_t before = tables[k - 1][byte];
            tables[k][byte] = static_cast<uint16_t>((before << 8) ^ tables[0][before >> 8]);
        }
    return tables;
}

constexpr std::array<Crc_Table, Crc_Slices> Crc_Tables = Make_Crc_Tables();

void Put_Int32(int offset, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        Tx[offset + i] = static_cast<uint8_t>(bits >> (8 * i));
}

} // namespace

uint16_t CRC16_XModem(const uint8_t* bytes, int32_t start, int32_t count) {
    const auto& t = Crc_Tables;
    uint16_t crc = 0;
    const uint8_t* p = bytes + start;
    for (; count >= Crc_Slices; count -= Crc_Slices, p += Crc_Slices)
        // The checksum's high byte lines up with the first byte of the eight, its low byte with
        // the second.
        crc =
            static_cast<uint16_t>(t[7][p[0] ^ (crc >> 8)] ^ t[6][p[1] ^ (crc & 0xFF)] ^ t[5][p[2]] ^
                                  t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
    for (; count > 0; --count, ++p)
        crc = static_cast<uint16_t>((crc << 8) ^ t[0][((crc >> 8) ^ *p) & 0xFF]);
    return crc;
}

void Send_Packet(int32_t n) {
    const int32_t padded = Request_Length(n) - 2;
    // Every filler stays far inside Tx; this only keeps a wrong argument from reading past it.
    if (n < 1 || padded + 2 > Buffer_Size) return;
    Tx[2] = 3;
    Tx[3] = 0;
    const uint16_t crc = CRC16_XModem(Tx.data(), 2, padded);
    Tx[0] = static_cast<uint8_t>(crc & 0xFF);
    Tx[1] = static_cast<uint8_t>(crc >> 8);
    // A lost or refused datagram is answered by the senders' own time-outs and re-sends.
    if (UDP_Client) UDP_Client->Send(Tx.data(), static_cast<size_t>(padded + 2));
}

int32_t Fill_Status_Request() {
    Tx[4] = Cmd_Status;
    return 5;
}

int32_t Fill_Info_Request(int32_t local_port) {
    Tx[4] = Cmd_Info;
    Put_Int32(5, local_port);
    return 8;
}

int32_t Fill_Set_Clock_Request(int hour, int minute, int second, int day, int month, int year) {
    Tx[4] = Cmd_Set_Clock;
    Tx[5] = static_cast<uint8_t>(hour);
    Tx[6] = static_cast<uint8_t>(minute);
    Tx[7] = static_cast<uint8_t>(second);
    Tx[8] = static_cast<uint8_t>(day);
    Tx[9] = static_cast<uint8_t>(month);
    Tx[10] = static_cast<uint8_t>(year - 2000); // low 8 bits: 2256 wraps to 0
    return 10;
}

int32_t Fill_Reset_Jobs_Request() {
    Tx[4] = Cmd_Reset_Jobs;
    return 1;
}

int32_t Fill_Tool_Name_Request(int32_t tool_index) {
    Tx[4] = Cmd_Tool_Name;
    Tx[5] = static_cast<uint8_t>(tool_index);
    return 8;
}

int32_t Fill_File_Begin_Request(int32_t file_size, std::string_view folder, std::string_view file) {
    const size_t f = folder.size();
    const size_t n = file.size();
    // The folder's length travels in one byte, and the whole request must fit Tx.
    if (f > 255 || n > 1481 || f + n > 1481) return 0;
    const int fi = static_cast<int>(f);
    const int ni = static_cast<int>(n);
    Tx[4] = Cmd_File_Begin;
    Put_Int32(5, file_size);
    Tx[9] = 0;
    Tx[10] = 0;
    Tx[11] = static_cast<uint8_t>(fi);
    if (fi > 0) std::memcpy(&Tx[12], folder.data(), f);
    Tx[12 + fi] = 0;
    if (ni > 0) std::memcpy(&Tx[13 + fi], file.data(), n);
    Tx[13 + fi + ni] = 0;
    return 15 + fi + ni;
}

int32_t Fill_File_Chunk(int32_t index, const uint8_t* data, int32_t count) {
    if (count < 1 || count > Chunk_Data_Max || data == nullptr) return 0;
    Tx[4] = Cmd_File_Chunk;
    Put_Int32(5, index);
    Put_Int32(9, count);
    std::memcpy(&Tx[13], data, static_cast<size_t>(count));
    return 13 + count;
}

bool Reply_Checksum_Valid(const uint8_t* datagram, int32_t length) {
    if (datagram == nullptr || length < 2) return false;
    const uint16_t crc = CRC16_XModem(datagram, 2, length - 2);
    return datagram[0] == (crc & 0xFF) && datagram[1] == (crc >> 8);
}

std::string Read_Text_Window(const uint8_t* buffer, int first, int last) {
    std::string text;
    for (int i = first; i <= last && buffer[i] != 0; ++i)
        text.push_back(static_cast<char>(buffer[i]));
    return text;
}

int32_t Read_Int32(const uint8_t* buffer, int offset) {
    uint32_t bits = 0;
    for (int i = 3; i >= 0; --i)
        bits = (bits << 8) | buffer[offset + i];
    return static_cast<int32_t>(bits);
}

float Read_Float(const uint8_t* buffer, int offset) {
    const uint32_t bits = static_cast<uint32_t>(Read_Int32(buffer, offset));
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
