// The fake backend: DPI awareness and monitor DPI as the test sets them.
#include "platform/dpi.h"
#include "platform/fake/fake.h"

namespace platform {

void prepare_process_dpi() {}
bool _ly_win_is_per_monitor_awareness() {
    const auto& a = fake::state().awareness;
    return a == "per_monitor" || a == "per_monitor_v2";
}
std::string _ly_win_get_awareness_str() {
    return fake::state().awareness;
}
int _ly_win_get_monitor_dpi_for_hwnd(WindowHandle) {
    return fake::state().monitor_dpi;
}

}  // namespace platform
