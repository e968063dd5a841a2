#pragma once
// The test seams of file.h as the two implementations of Save_File see them.

#include "platform/file.h"

namespace platform {

void Reach(Save_Point point);
bool Folder_Refuses_For_Tests();

} // namespace platform
