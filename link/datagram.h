#pragma once
// Datagrams between the program and the controller: the CRC-16/XMODEM frame, the fillers of
// every request (they write Tx from byte 4 and return the request's length argument n) and
// the readers of every reply.

#include <cstdint>
#include <string>
#include <string_view>

// CRC-16/XMODEM of bytes[start .. start + count - 1]; 0 for a count of 0 or less.
uint16_t CRC16_XModem(const uint8_t* bytes, int32_t start, int32_t count);

// Frames the request standing in Tx (command at byte 4) and sends it through UDP_Client:
// bytes 2 and 3, padding up to a multiple of four, the checksum. The caller holds Tx_Lock.
// Sends nothing while there is no sending socket.
void Send_Packet(int32_t n);

// Length in bytes of the datagram for length argument n: 2 + n raised to a multiple of four.
constexpr int32_t Request_Length(int32_t n) {
    return 2 + ((n + 3) / 4) * 4;
}

// Request fillers. Each writes only the bytes its layout sets; the caller holds Tx_Lock.
int32_t Fill_Status_Request();
int32_t Fill_Info_Request(int32_t local_port);
int32_t Fill_Set_Clock_Request(int hour, int minute, int second, int day, int month, int year);
int32_t Fill_Reset_Jobs_Request();
int32_t Fill_Tool_Name_Request(int32_t tool_index);
// Returns 0 (and writes nothing) when the folder and file names would not fit Tx.
int32_t Fill_File_Begin_Request(int32_t file_size, std::string_view folder, std::string_view file);
int32_t Fill_File_Chunk(int32_t index, const uint8_t* data, int32_t count);

// Fills one request, optionally clears Info_Received and sends it, all in one hold of Tx_Lock.
enum class Clear_Info { No, Yes };
template <typename Fill> void Send_Request(Clear_Info clear, Fill&& fill);

// Reply checks and readers (offsets within the datagram).
bool Reply_Checksum_Valid(const uint8_t* datagram, int32_t length);
// A text window: from byte first up to the first zero, or to byte last when none comes first.
std::string Read_Text_Window(const uint8_t* buffer, int first, int last);
int32_t Read_Int32(const uint8_t* buffer, int offset);
float Read_Float(const uint8_t* buffer, int offset);

// Request and reply codes.
constexpr uint8_t Cmd_Status = 1;
constexpr uint8_t Cmd_Info = 2;
constexpr uint8_t Cmd_Set_Clock = 3;
constexpr uint8_t Cmd_Reset_Jobs = 5;
constexpr uint8_t Cmd_Tool_Name = 8;
constexpr uint8_t Cmd_File_Begin = 10;
constexpr uint8_t Cmd_File_Chunk = 11;
constexpr int32_t Chunk_Data_Max = 1422;
constexpr uint16_t Controller_Port = 65535;

#include "link/datagram_send.inl"
