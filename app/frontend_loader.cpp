// The binary's front end: the drawing module beside the binary, loaded the first time it is asked for.
#include <dlfcn.h>
#include <fmt/format.h>

#include <system_error>

#include "app/frontend.h"

namespace shiftrace::app {

namespace {

std::filesystem::path ModulePath() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path(kFrontEndModule) : self.parent_path() / kFrontEndModule;
}

}  // namespace

const FrontEnd* GetFrontEnd(std::string* error) {
    static const FrontEnd* loaded = nullptr;
    static std::string failure;  // a module that did not load is not tried again
    if (!loaded && failure.empty()) {
        const std::filesystem::path path = ModulePath();
        // Every symbol at once: a module that does not fit this binary fails here, not mid-frame.
        if (void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            using Entry = const FrontEnd* (*)();
            if (auto entry = reinterpret_cast<Entry>(dlsym(module, kFrontEndEntry))) loaded = entry();
            if (!loaded) failure = fmt::format("{}: no drawing front end in it", path.string());
        } else {
            const char* why = dlerror();
            failure = fmt::format("cannot load the drawing front end: {}", why ? why : path.string());
        }
    }
    if (!loaded && error) *error = failure;
    return loaded;
}

}  // namespace shiftrace::app
