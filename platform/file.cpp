#include "platform/file.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/file_seams.h"

namespace platform {
namespace {
std::function<void(Save_Point)> Save_Fault_Hook;
bool Folder_Refuses = false;
int Replace_Conflicts = 0;
bool Replace_Conflicts_Halfway = false;

bool Holds_Whole(const uint8_t* data, size_t size, const Whole_Check& whole) {
    return !whole || whole(data, size);
}

// In two writes, so that a test can stop the save with half of the data written.
void Write_Halves_At(In_Place_File& file, uint64_t offset, const uint8_t* data, size_t size,
                     Save_Point half_way) {
    const size_t half = size / 2;
    file.Write_At(offset, data, half);
    Reach(half_way);
    file.Write_At(offset + half, data + half, size - half);
}

} // namespace

void Set_Save_Fault_Hook(std::function<void(Save_Point)> hook) {
    Save_Fault_Hook = std::move(hook);
}

void Set_Folder_Refuses_New_Files_For_Tests(bool refuses) {
    Folder_Refuses = refuses;
}

void Set_Replace_Conflicts_For_Tests(int count, bool halfway) {
    Replace_Conflicts = count;
    Replace_Conflicts_Halfway = halfway;
}

void Reach(Save_Point point) {
    if (Save_Fault_Hook) Save_Fault_Hook(point);
}

bool Folder_Refuses_For_Tests() {
    return Folder_Refuses;
}

Replace_Conflict Take_Replace_Conflict_For_Tests() {
    if (Replace_Conflicts <= 0) return Replace_Conflict::None;
    --Replace_Conflicts;
    return Replace_Conflicts_Halfway ? Replace_Conflict::Halfway : Replace_Conflict::Held;
}

void Rewrite_In_Place(In_Place_File& file, const uint8_t* data, size_t size,
                      const Whole_Check& whole) {
    std::vector<uint8_t> now(2 * size);
    const size_t got = file.Read_At(0, now.data(), now.size());
    const bool first_whole = got >= size && Holds_Whole(now.data(), size, whole);
    const bool copy_whole = got == 2 * size && whole && whole(now.data() + size, size);

    // The copy after the first record stands in for it while that is overwritten. When the
    // first is already torn and the copy is the whole one, the copy must not be touched: the
    // new data goes straight over the torn record.
    if (first_whole || !copy_whole) {
        Write_Halves_At(file, size, data, size, Save_Point::Copy_Half_Written);
        file.Flush();
        Reach(Save_Point::Copy_Flushed);
    }
    Write_Halves_At(file, 0, data, size, Save_Point::Half_Written);
    Reach(Save_Point::Before_Sync);
    file.Flush();
    Reach(Save_Point::Before_Cut);
    file.Cut(size);
    file.Flush();
}

bool Load_Whole_Record(const std::string& path, uint8_t* into, size_t size,
                       const Whole_Check& whole) {
    std::vector<uint8_t> image(2 * size);
    const int64_t got = Read_File_Start(path, image.data(), image.size());
    if (got < static_cast<int64_t>(size)) return false;
    const uint8_t* record = image.data();
    if (!whole(record, size)) {
        record += size;
        if (got < static_cast<int64_t>(2 * size) || !whole(record, size)) return false;
    }
    std::copy(record, record + size, into);
    return true;
}

} // namespace platform
