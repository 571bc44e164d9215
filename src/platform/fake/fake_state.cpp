// The fake backend's one state, and the backend's name and choice.
#include "platform/fake/fake.h"

namespace platform {
namespace fake {

State& state() {
    static State s;
    return s;
}

void reset() {
    state() = State();
}

}  // namespace fake

const char* backend_name() {
    return fake::state().backend.c_str();
}

void use_x11(void*, void*, unsigned long) {}
void use_neutral() {}

}  // namespace platform
