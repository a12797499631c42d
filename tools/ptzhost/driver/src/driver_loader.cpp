/*
 * Loads a camera driver from a shared library and resolves its entry points by name into a table
 * of function pointers. Each platform branch supplies the same helpers for opening, symbol lookup,
 * closing, error text and the executable's own path, so the code after them is written once.
 * Loading opens the file, looks up every name and only then fills the table; the destructor closes
 * the library. Choosing a default driver file is a separate step, based on where the executable
 * lies.
 */
#include "driver/driver_loader.h"

#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace ptzhost {
namespace {

#if defined(_WIN32)
constexpr char pathSeparator = '\\';

void *openLibrary(const std::string &path) {
    return reinterpret_cast<void *>(LoadLibraryA(path.c_str()));
}
void *findSymbol(void *handle, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void closeLibrary(void *handle) {
    FreeLibrary(static_cast<HMODULE>(handle));
}
std::string loadError() {
    return "error " + std::to_string(GetLastError());
}
std::string executablePath() {
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        // A return value equal to the buffer size means the path was cut off, so only a smaller n
        // is a complete path. The buffer doubles from MAX_PATH until the path fits, and the search
        // gives up with an empty string once a buffer of 32768 or more was too small.
        const DWORD n = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            return {};
        }
        if (n < buffer.size()) {
            return std::string(buffer.data(), n);
        }
        if (buffer.size() >= 32768) {
            return {};
        }
        buffer.resize(buffer.size() * 2);
    }
}
#else
constexpr char pathSeparator = '/';

void *openLibrary(const std::string &path) {
    // RTLD_NOW makes a driver with unresolved symbols fail here, where the error can be reported,
    // instead of at a later call. RTLD_LOCAL keeps its symbols from resolving references in
    // libraries loaded afterwards.
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}
void *findSymbol(void *handle, const char *name) {
    return dlsym(handle, name);
}
void closeLibrary(void *handle) {
    dlclose(handle);
}
std::string loadError() {
    // dlerror clears the message it returns, so it is called once and the result kept; a second
    // call would give null.
    const char *text = dlerror();
    return text != nullptr ? text : "unknown error";
}
std::string executablePath() {
    std::vector<char> buffer(4096);
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink adds no terminator and cuts a long path silently. A result that fills the buffer
    // may therefore be incomplete and counts as a failure.
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) {
        return {};
    }
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}
#endif

// Casts a resolved address to the entry point's type. Function and object
// pointers share one representation on every platform this builds for.
template <typename Function> void assign(Function &target, void *address) {
    static_assert(sizeof(Function) == sizeof(void *));
    // Copies the bytes because a direct cast from an object pointer to a function pointer is not
    // guaranteed by the language; the assertion above stops the build if the sizes differ.
    std::memcpy(&target, &address, sizeof target);
}

constexpr const char *driverFileName = PTZHOST_DRIVER_FILE_NAME;

// The loader searches its own path for a name without a directory; a path
// given by the user always means a file, so a bare name means the file in the
// current directory.
std::string asFilePath(const std::string &path) {
    if (path.find_first_of(pathSeparator == '/' ? "/" : "\\/") != std::string::npos) {
        return path;
    }
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    // If the current directory cannot be determined, a "./" style prefix still gives the loader a
    // path with a directory in it.
    return error ? std::string(".") + pathSeparator + path : absolute.string();
}

std::string directoryOf(const std::string &path) {
    const std::size_t slash = path.find_last_of(pathSeparator == '/' ? "/" : "\\/");
    // Keeps the trailing separator, so a file name can be appended directly: "/usr/bin/ptzhost"
    // gives "/usr/bin/". Without a separator the result is empty.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

#if !defined(_WIN32)
bool isFile(const std::string &path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}
#endif

} // namespace

// Closing may unmap the driver's code, so pointers taken from api_ must not be called after this.
// It also closes a library that load() opened but rejected for a missing export.
DriverLibrary::~DriverLibrary() {
    if (handle_ != nullptr) {
        closeLibrary(handle_);
    }
}

bool DriverLibrary::load(const std::string &path, std::string &error) {
    handle_ = openLibrary(asFilePath(path));
    if (handle_ == nullptr) {
        error = "cannot load driver '" + path + "': " + loadError();
        return false;
    }
    struct Entry {
        const char *name;
        void *address;
    };
    // The last two are only checked: a host must find all eight, but this
    // one never calls them.
    Entry entries[] = {{"kovax_getModelList", nullptr}, {"kovax_getCapabilities", nullptr},
                       {"kovax_init", nullptr},         {"kovax_release", nullptr},
                       {"kovax_movePtz", nullptr},      {"kovax_execute", nullptr},
                       {"kovax_getIcon", nullptr},      {"kovax_handleEvent", nullptr}};
    // Stops at the first missing name, before api_ is touched, so a rejected driver leaves no
    // partly filled table.
    for (Entry &entry : entries) {
        entry.address = findSymbol(handle_, entry.name);
        if (entry.address == nullptr) {
            error = "driver '" + path + "' does not export " + entry.name;
            return false;
        }
    }
    // The indexes follow the order of entries, so a change to that order must be made here too;
    // the pointer types would not reveal a mismatch.
    assign(api_.getModelList, entries[0].address);
    assign(api_.getCapabilities, entries[1].address);
    assign(api_.init, entries[2].address);
    assign(api_.release, entries[3].address);
    assign(api_.movePtz, entries[4].address);
    assign(api_.execute, entries[5].address);
    return true;
}

std::string defaultDriverPath() {
    const std::string dir = directoryOf(executablePath());
    // With the executable's location unknown, the bare name remains, which load() resolves against
    // the current directory.
    if (dir.empty()) {
        return driverFileName;
    }
    const std::string beside = dir + driverFileName;
#if !defined(_WIN32)
    // Installed: bin/ptzhost and lib/libfcbex780s.so.1.
    const std::string installed = dir + PTZHOST_INSTALLED_DRIVER_DIR + pathSeparator + driverFileName;
    // A driver beside the executable wins over the installed one. If neither exists, the path
    // beside the executable is returned, and that is the one a failed load will name.
    if (!isFile(beside) && isFile(installed)) {
        return installed;
    }
#endif
    return beside;
}

} // namespace ptzhost
