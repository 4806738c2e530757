// The entry point of the drawing module the binary loads on first use (app/frontend.h). Everything else the
// module calls (the engine, the game, the launch) it finds in the binary that loaded it.
#include "app/driver.h"
#include "app/frontend.h"
#include "app/surface.h"

extern "C" __attribute__((visibility("default"))) const shiftrace::app::FrontEnd* shiftrace_front_end() {
#ifdef SHIFTRACE_WINDOW
    static const shiftrace::app::FrontEnd module{&shiftrace::app::Screenshot, &shiftrace::app::RunWindowed};
#else
    static const shiftrace::app::FrontEnd module{&shiftrace::app::Screenshot, nullptr};
#endif
    return &module;
}
