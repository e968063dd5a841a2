#include "link/link_view.h"

namespace {
Link_View* view = nullptr; // UI thread only
} // namespace

void Set_Link_View(Link_View* new_view) {
    view = new_view;
}

Link_View* The_Link_View() {
    return view;
}
