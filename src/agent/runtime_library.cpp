#include "agent/runtime_library.hpp"

namespace quorvin {

Result<RuntimeLibrary> RuntimeLibrary::open(std::initializer_list<const char*> names) {
    std::string errors;
    for (const char* name : names) {
        if (void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL))
            return RuntimeLibrary(handle);
        const char* why = dlerror();
        errors += (errors.empty() ? "" : "; ") + std::string(why ? why : name);
    }
    return fail(errors);
}

Status RuntimeLibrary::check(std::string_view what) const {
    if (!missing_.empty())
        return fail("{} lacks {}", what, missing_);
    return {};
}

}  // namespace quorvin
