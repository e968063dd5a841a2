// fake-controller: a controller on loopback for trying the program on one machine.
// It answers on 127.0.0.N:65535 and prints each request it receives on one line.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/fake_controller.h"

namespace {

// The flag is volatile sig_atomic_t, the kind of object a signal handler may write. The main loop
// polls it every 100 ms.
volatile std::sig_atomic_t stop_requested = 0;

// Only the flag is set here, because printing from a signal handler is not async-signal-safe.
void On_Signal(int) {
    stop_requested = 1;
}

// Usage is also the option table. An option that takes a value is accepted only if two spaces, the
// option and a space appear in this text, so each such line must keep that layout.
const char* const Usage =
    "usage: fake-controller [options]\n"
    "  --address 127.0.0.N   address to answer on (default 127.0.0.1; N from 1 to 254)\n"
    "  --serial S            serial number (default 7000)\n"
    "  --software NAME       software name (default Router)\n"
    "  --core V              core version (default 3.1)\n"
    "  --machining           report the machine as machining\n"
    "  --progress P          job progress in percent\n"
    "  --alarm CODE          alarm code (default 255: none)\n"
    "  --jobs N              finished-jobs counter\n"
    "  --job-name NAME       job name\n"
    "  --job-time S          job time in seconds\n"
    "  --tool-change         report a pending tool change\n"
    "  --tool N=NAME         name of tool N (others are named TN)\n"
    "  --begin-status B      answer file begin requests with status B (233: no USB drive)\n"
    "  --chunk-status B      answer chunks with status B\n"
    "  --delay-ms D          send every reply D ms late\n"
    "  --drop P              drop P percent of the replies\n"
    "  --duplicate P         send P percent of the replies twice\n"
    "  --seed S              seed of the drops and duplicates\n"
    "  --save-dir DIR        write each file received into DIR (nothing is written otherwise)\n";

// Only 127.0.0.N: the fake controller never listens, and so never answers, off this machine.
int Parse_Address(const std::string& text) {
    const std::string prefix = "127.0.0.";
    if (text.compare(0, prefix.size(), prefix) != 0) return 0;
    const std::string tail = text.substr(prefix.size());
    if (tail.empty() || tail.size() > 3 || tail.find_first_not_of("0123456789") != tail.npos)
        return 0;
    const int n = std::stoi(tail);
    return n >= 1 && n <= 254 ? n : 0;
}

// Printable ASCII is kept as it is, and every other byte becomes \xHH, so a newline becomes \x0A.
// The backslash itself is escaped as \x5C, which keeps the output unambiguous.
std::string Printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// The four bytes at at are read as a little-endian value. The loop starts at i = 3, so b[at+3]
// ends up as the top byte: bytes 10 27 00 00 give 0x2710 = 10000. Bytes past the end read as 0.
int32_t Int32_At(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | (at + i < b.size() ? b[at + i] : 0);
    return static_cast<int32_t>(v);
}

// The checksum is checked first, so a corrupt request is described only by its length. All field
// offsets count from the start of Bytes.
std::string Describe(const Fake_Controller::Request& r) {
    const auto& b = r.Bytes;
    if (!r.Checksum_Ok) return "bad checksum, " + std::to_string(b.size()) + " bytes";
    switch (r.Command()) {
    case 1:
        return "status request";
    case 2:
        return "info request, replies to port " + std::to_string(Int32_At(b, 5));
    case 3: {
        char text[64];
        // Indices past the end read as 0, so a short request prints zeros instead of reading
        // beyond the vector.
        auto at = [&](size_t i) { return i < b.size() ? b[i] : 0; };
        std::snprintf(text, sizeof text, "set clock %02d:%02d:%02d %02d.%02d.%02d", at(5), at(6),
                      at(7), at(8), at(9), at(10));
        return text;
    }
    case 5:
        return "reset jobs";
    case 8:
        return "tool name request, tool " + std::to_string(b.size() > 5 ? b[5] : 0);
    case 10: {
        // b[11] holds the folder length f. The folder is read from 12 for at most f bytes, and the
        // name starts at 13 + f. With f = 3, the folder spans bytes 12 to 14 and the name starts
        // at 16. Both stop at the first zero byte.
        const size_t f = b.size() > 11 ? b[11] : 0;
        const auto text_at = [&](size_t from, size_t max) {
            std::string t;
            for (size_t i = from; i < b.size() && t.size() < max && b[i] != 0; ++i)
                t += char(b[i]);
            return Printable(t);
        };
        return "file begin request: folder \"" + text_at(12, f) + "\", name \"" +
               text_at(13 + f, b.size()) + "\", size " + std::to_string(Int32_At(b, 5));
    }
    default:
        return "command " + std::to_string(r.Command()) + ", " + std::to_string(b.size()) +
               " bytes";
    }
}

// A received name may hold anything; only its last path component, made harmless, is used.
std::string Safe_File_Name(const std::string& name) {
    // Each '/', '\' and NUL becomes '_', so "a/b" gives "a_b" and "../x" gives ".._x". An empty
    // name, "." or ".." becomes "received".
    std::string out;
    for (char c : name)
        out += (c == '/' || c == '\\' || c == '\0') ? '_' : c;
    if (out.empty() || out == "." || out == "..") out = "received";
    return out;
}

// This advances i past the value, so the loop in main does not treat the value as an option. It
// fails when the option is the last argument.
bool Next_Arg(int argc, char** argv, int& i, std::string& value) {
    if (i + 1 >= argc) {
        std::fprintf(stderr, "fake-controller: %s needs a value\n", argv[i]);
        return false;
    }
    value = argv[++i];
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int n = 1;
    Fake_Controller::Model model;
    int delay_ms = 0, drop = 0, duplicate = 0;
    uint32_t seed = 12345;
    int chunk_status = 0;
    std::string save_dir;

    // Any std::exception thrown while handling an option ends the program with status 2. This
    // covers stoi, stof and stoul on bad text as well as the invalid_argument for --tool. Status 0
    // means help was shown, 1 means the bind failed, and 2 means bad usage.
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        std::string v;
        try {
            if (option == "--help" || option == "-h") {
                std::fputs(Usage, stdout);
                return 0;
            } else if (option == "--machining") {
                model.Machine_State = 2;
            } else if (option == "--tool-change") {
                model.Tool_Change = true;
            } else if (std::string(Usage).find("  " + option + " ") == std::string::npos) {
                std::fprintf(stderr, "fake-controller: unknown option %s\n%s", option.c_str(),
                             Usage);
                return 2;
            } else if (!Next_Arg(argc, argv, i, v)) {
                return 2;
            } else if (option == "--address") {
                n = Parse_Address(v);
                if (n == 0) {
                    std::fprintf(stderr,
                                 "fake-controller: %s is not an address 127.0.0.N "
                                 "(N from 1 to 254)\n",
                                 v.c_str());
                    return 2;
                }
            } else if (option == "--serial") {
                model.Serial = std::stoi(v);
            } else if (option == "--software") {
                model.Software = v;
            } else if (option == "--core") {
                model.Core_Version = std::stof(v);
            } else if (option == "--progress") {
                // The cast keeps only the low byte, so --progress 300 gives 44.
                model.Progress = static_cast<uint8_t>(std::stoi(v));
            } else if (option == "--alarm") {
                model.Alarm_Code = static_cast<uint8_t>(std::stoi(v));
            } else if (option == "--jobs") {
                model.Jobs = std::stoi(v);
            } else if (option == "--job-name") {
                model.Job_Name = v;
            } else if (option == "--job-time") {
                model.Job_Time_s = std::stoi(v);
            } else if (option == "--tool") {
                const auto eq = v.find('=');
                if (eq == v.npos) throw std::invalid_argument(v);
                // "--tool 3=Drill" names tool 3 "Drill". Both stoi and the missing '=' are caught
                // by the handler below.
                model.Tool_Names[std::stoi(v.substr(0, eq))] = v.substr(eq + 1);
            } else if (option == "--begin-status") {
                model.Begin_Status = static_cast<uint8_t>(std::stoi(v));
            } else if (option == "--chunk-status") {
                chunk_status = std::stoi(v);
            } else if (option == "--delay-ms") {
                delay_ms = std::stoi(v);
            } else if (option == "--drop") {
                drop = std::stoi(v);
            } else if (option == "--duplicate") {
                duplicate = std::stoi(v);
            } else if (option == "--seed") {
                seed = static_cast<uint32_t>(std::stoul(v));
            } else if (option == "--save-dir") {
                save_dir = v;
            } else {
                std::fprintf(stderr, "fake-controller: unknown option %s\n%s", option.c_str(),
                             Usage);
                return 2;
            }
        } catch (const std::exception&) {
            std::fprintf(stderr, "fake-controller: bad value for %s: %s\n", option.c_str(),
                         v.c_str());
            return 2;
        }
    }

    // The handlers are installed before the bind, so Ctrl+C or SIGTERM ends the polling loop and
    // the program reaches its final message.
    std::signal(SIGINT, On_Signal);
    std::signal(SIGTERM, On_Signal);

    Fake_Controller controller(n);
    if (!controller.Ok()) {
        std::fprintf(stderr, "fake-controller: cannot bind %s:65535: %s\n",
                     controller.Address().c_str(), std::strerror(errno));
        return 1;
    }
    controller.Set_Model(model);
    controller.Set_Random_Seed(seed);
    controller.Set_Reply_Delay_ms(delay_ms);
    controller.Set_Drop_Replies_Percent(drop);
    controller.Set_Duplicate_Replies_Percent(duplicate);
    controller.Set_Chunk_Status(static_cast<uint8_t>(chunk_status));
    // Chunks are many; a finished file is reported once below instead.
    controller.Set_Request_Filter([](const Fake_Controller::Request& r) {
        if (!(r.Checksum_Ok && r.Command() == 11)) std::printf("%s\n", Describe(r).c_str());
        std::fflush(stdout);
        return false;
    });
    std::printf("fake-controller answering on %s:65535\n", controller.Address().c_str());
    std::fflush(stdout);

    // reported is the file count already handled. If count = 5 and reported = 2, then reported
    // becomes 4, and only the last file is printed once it is complete, after which reported
    // becomes 5.
    size_t reported = 0;
    while (!stop_requested) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const size_t count = controller.File_Count();
        if (count == 0) continue;
        if (count > reported + 1) reported = count - 1; // a newer begin replaced an unfinished file
        const auto last = controller.Last_File(false);
        if (count == reported || !last.Complete) continue;
        reported = count;
        std::printf("file received: folder \"%s\", name \"%s\", %d bytes\n",
                    Printable(last.Folder).c_str(), Printable(last.Name).c_str(),
                    last.Announced_Size);
        if (!save_dir.empty()) {
            const std::string path = save_dir + "/" + Safe_File_Name(last.Name);
            // Last_File(true) is the call whose Data gets written. trunc replaces any earlier file
            // of the same name, and the stream state after the write chooses between "saved as"
            // and "cannot write".
            const auto file = controller.Last_File(true);
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(file.Data.data()),
                      static_cast<std::streamsize>(file.Data.size()));
            std::printf(out ? "  saved as %s\n" : "  cannot write %s\n", path.c_str());
        }
        std::fflush(stdout);
    }
    std::printf("fake-controller stopped\n");
    return 0;
}
