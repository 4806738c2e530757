// The front end where the drawing code is linked into the program itself.
#include "app/frontend.h"
#include "app/surface.h"

namespace shiftrace::app {

const FrontEnd* GetFrontEnd(std::string*) {
    static const FrontEnd linked{&Screenshot, nullptr};
    return &linked;
}

}  // namespace shiftrace::app
