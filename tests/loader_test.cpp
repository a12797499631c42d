// Loads the built library by its path, as a host does, and runs a short
// session through the eight names it resolves.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kovax.h"
#include "support/frames.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

using testing_support::Frames;
using testing_support::hexFrames;

// Holds one loaded library for the life of the object and looks up its exports by name. A failed
// load is not reported by the constructor: the handle is just null, so a test asserts loaded()
// before it relies on find(). The functions found point into the library and are good only while
// the object lives, which is why each test declares it first, to be destroyed last.
class Library {
public:
    explicit Library(std::string path) {
#if defined(_WIN32)
        // Has to run before the slashes are turned, because it looks for the leading '/':
        // /build/a.dll becomes Z:/build/a.dll here and gets its backslashes in the loop below.
        if (!path.empty() && path[0] == '/') { // a Unix path seen through Wine's Z: drive
            path = "Z:" + path;
        }
        for (char &c : path) {
            c = c == '/' ? '\\' : c;
        }
        handle_ = LoadLibraryA(path.c_str());
#else
        // RTLD_NOW binds the undefined symbols at load, so a missing dependency shows in loaded()
        // and not in the middle of a later call. RTLD_LOCAL keeps the library's names out of the
        // global scope.
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
    }
    ~Library() {
        if (handle_ != nullptr) {
#if defined(_WIN32)
            FreeLibrary(handle_);
#else
            dlclose(handle_);
#endif
        }
    }
    // A copy would hold the same handle, and the two destructors would then close it twice.
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    bool loaded() const { return handle_ != nullptr; }

    // The caller supplies the function type, and nothing checks it against the function in the
    // library. A name that is not exported gives null.
    template <typename Function> Function find(const char *name) const {
#if defined(_WIN32)
        return reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(handle_, name)));
#else
        return reinterpret_cast<Function>(dlsym(handle_, name));
#endif
    }

private:
#if defined(_WIN32)
    HMODULE handle_;
#else
    void *handle_;
#endif
};

struct Host {
    Frames frames;
};

// hostValue is the address of a Host, passed to init as an integer, so the Host must outlive the
// instance. The bytes and count arguments delimit one frame.
int KOVAX_CALL writeFrame(std::uintptr_t hostValue, const std::uint8_t *bytes, std::uint32_t count) {
    reinterpret_cast<Host *>(hostValue)->frames.push_back({{bytes, bytes + count}});
    return 0;
}

TEST(Loader, HostSessionThroughResolvedNames) {
    Library library(KOVAX_DRIVER_PATH);
    ASSERT_TRUE(library.loaded()) << KOVAX_DRIVER_PATH;

    const auto getModelList = library.find<decltype(&kovax_getModelList)>("kovax_getModelList");
    const auto getCapabilities = library.find<decltype(&kovax_getCapabilities)>("kovax_getCapabilities");
    const auto init = library.find<decltype(&kovax_init)>("kovax_init");
    const auto release = library.find<decltype(&kovax_release)>("kovax_release");
    const auto movePtz = library.find<decltype(&kovax_movePtz)>("kovax_movePtz");
    const auto execute = library.find<decltype(&kovax_execute)>("kovax_execute");
    const auto getIcon = library.find<decltype(&kovax_getIcon)>("kovax_getIcon");
    const auto handleEvent = library.find<decltype(&kovax_handleEvent)>("kovax_handleEvent");
    ASSERT_TRUE(getModelList && getCapabilities && init && release && movePtz && execute && getIcon &&
                handleEvent);

    EXPECT_STREQ(getModelList()[0], "Rvision FCB-EX780S");
    EXPECT_EQ(getModelList()[1], nullptr);
    EXPECT_EQ(std::strlen(getCapabilities()), 219u);
    EXPECT_EQ(getIcon(), nullptr);
    handleEvent(1, 2, 3);

    Host host;
    DriverInstance *instance = init(reinterpret_cast<std::uintptr_t>(&host), 0,
                                    "<parameter name='address'>2</parameter>", &writeFrame, 0);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(movePtz(instance, 3000, -3000, 0), resultOk);
    // The refused preset 0 and the unknown code 999 must leave nothing in the queue; the expected
    // frames at the end would show it.
    EXPECT_EQ(execute(instance, execPresetRecall, 0), resultBadPreset);
    EXPECT_EQ(execute(instance, execPresetRecall, 3), resultOk);
    EXPECT_EQ(execute(instance, 999, 0), resultUnknownCode);
    // One frame leaves per tick, so three ticks empty the queue and the fourth finds nothing to
    // send, which still counts as success.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(execute(instance, execTimerTick, 0), resultOk);
    }
    release(instance);

    // The first byte is 0x80 + address + 1, here 83 for address 2. The movement queued auto focus
    // ahead of its pan/tilt frame, and the recall of preset 3 came last.
    EXPECT_EQ(host.frames, hexFrames({"83 01 04 38 02 FF", "83 01 06 01 A6 88 02 02 FF",
                                      "83 01 04 3F 02 03 FF"}));
}

// A host whose callback does all that the header allows from inside it:
// queues a command, ticks again, and finally releases the instance.
struct ContractHost {
    decltype(&kovax_execute) execute = nullptr;
    decltype(&kovax_release) release = nullptr;
    DriverInstance *instance = nullptr;
    Frames frames;
};

int KOVAX_CALL writeAndAct(std::uintptr_t hostValue, const std::uint8_t *bytes, std::uint32_t count) {
    auto &host = *reinterpret_cast<ContractHost *>(hostValue);
    host.frames.push_back({{bytes, bytes + count}});
    // The number of frames so far selects the action. The nested tick calls this function again
    // with the size at 2, which takes the default branch, so the nesting ends there.
    switch (host.frames.size()) {
    case 1:
        host.execute(host.instance, execPresetRecall, 5); // leaves on a later tick
        host.execute(host.instance, execTimerTick, 0);    // nested: sends the pan/tilt frame
        break;
    case 3:
        // The instance is gone after this call, although the tick that led here is still running
        // inside the library. The test must not use or release it again.
        host.release(host.instance);
        break;
    default:
        break;
    }
    return 0;
}

TEST(Loader, CallbackQueuesNestsATickAndReleases) {
    Library library(KOVAX_DRIVER_PATH);
    ASSERT_TRUE(library.loaded());
    const auto init = library.find<decltype(&kovax_init)>("kovax_init");
    const auto movePtz = library.find<decltype(&kovax_movePtz)>("kovax_movePtz");
    ContractHost host;
    host.execute = library.find<decltype(&kovax_execute)>("kovax_execute");
    host.release = library.find<decltype(&kovax_release)>("kovax_release");
    ASSERT_TRUE(init && movePtz && host.execute && host.release);

    EXPECT_EQ(init(0, 0, nullptr, nullptr, 0), nullptr);
    // The callback reads host.instance, which is set only when init returns. That is early enough,
    // as no frame is sent before the first tick.
    host.instance = init(reinterpret_cast<std::uintptr_t>(&host), 0,
                         "<parameter name='address'>0</parameter>", &writeAndAct, 0);
    ASSERT_NE(host.instance, nullptr);
    movePtz(host.instance, -3000, 3000, 0);
    EXPECT_EQ(host.execute(host.instance, execTimerTick, 0), resultOk); // frames 1 and 2
    EXPECT_EQ(host.execute(host.instance, execTimerTick, 0), resultOk); // frame 3, then released

    EXPECT_EQ(host.frames, hexFrames({"81 01 04 38 02 FF", "81 01 06 01 A6 88 01 01 FF",
                                      "81 01 04 3F 02 05 FF"}));
}

TEST(Loader, MissingNamesAreNotFound) {
    Library library(KOVAX_DRIVER_PATH);
    ASSERT_TRUE(library.loaded());
    // A library that failed to load could give null here too, so the ASSERT above is what gives
    // these checks their meaning.
    EXPECT_EQ(library.find<void (*)()>("queueCommand"), nullptr);
    EXPECT_EQ(library.find<void (*)()>("kovax_queueCommand"), nullptr);
}

} // namespace
