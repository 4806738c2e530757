#include "app/driver.h"

int main(int argc, char** argv) {
#ifdef SHIFTRACE_WINDOW
    return shiftrace::app::Main(argc, argv, &shiftrace::app::RunWindowed);
#else
    return shiftrace::app::Main(argc, argv, nullptr);
#endif
}
