#include "platform/file.h"

#include <utility>

#include "platform/file_seams.h"

namespace platform {
namespace {
std::function<void(Save_Point)> Save_Fault_Hook;
bool Folder_Refuses = false;
} // namespace

void Set_Save_Fault_Hook(std::function<void(Save_Point)> hook) {
    Save_Fault_Hook = std::move(hook);
}

void Set_Folder_Refuses_New_Files_For_Tests(bool refuses) { Folder_Refuses = refuses; }

void Reach(Save_Point point) {
    if (Save_Fault_Hook) Save_Fault_Hook(point);
}

bool Folder_Refuses_For_Tests() { return Folder_Refuses; }

} // namespace platform
