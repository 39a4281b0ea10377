/*
 * Opens libcurl at run time, binds its functions into one table and hands that table out
 * process-wide. The first caller of curlLibrary() does the load under a once flag while others
 * block on it, so a preload is just a helper thread making that first call early. Success or
 * failure is settled once and kept for the life of the process. The preload thread is joined
 * either by finishPreload() or when its static holder is destroyed.
 */
#include "platform/net/curl_library.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/core/shared_library.h"

namespace kv::net {
namespace {

// The versioned name of the library the game is built against (Debian's libcurl4, on OpenSSL).
constexpr const char* curlSoname = "libcurl.so.4";

struct Loaded {
    std::once_flag once;
    // Set only around the helper thread's load; a load made directly by a caller of curlLibrary()
    // leaves it false.
    std::atomic<bool> loading{false};
    CurlLibrary api;
    bool usable = false;
    std::string error;
    // Kept, like this whole object, until the process ends: nothing made on the loading thread has
    // anything to run at exit.
    std::unique_ptr<SharedLibrary> library;

    void load() {
        library = std::make_unique<SharedLibrary>(curlSoname, SharedLibrary::Lookup::OwnFirst);
        SharedLibrary& lib = *library;
        lib.bind(api.global_init, "curl_global_init");
        lib.bind(api.easy_init, "curl_easy_init");
        lib.bind(api.easy_cleanup, "curl_easy_cleanup");
        lib.bind(api.easy_setopt, "curl_easy_setopt");
        lib.bind(api.easy_getinfo, "curl_easy_getinfo");
        lib.bind(api.easy_strerror, "curl_easy_strerror");
        lib.bind(api.multi_init, "curl_multi_init");
        lib.bind(api.multi_cleanup, "curl_multi_cleanup");
        lib.bind(api.multi_add_handle, "curl_multi_add_handle");
        lib.bind(api.multi_remove_handle, "curl_multi_remove_handle");
        lib.bind(api.multi_perform, "curl_multi_perform");
        lib.bind(api.multi_info_read, "curl_multi_info_read");
        lib.bind(api.multi_wait, "curl_multi_wait");
        lib.bind(api.multi_poll, "curl_multi_poll");
        lib.bind(api.multi_timeout, "curl_multi_timeout");
        lib.bind(api.slist_append, "curl_slist_append");
        lib.bind(api.slist_free_all, "curl_slist_free_all");
        // Checked once after all the binds, so one missing function makes the whole library
        // unusable.
        if (lib.failed()) {
            error = std::string(curlSoname) + ": " + lib.error();
            return;
        }
        // Has to succeed before any other libcurl call, hence before `usable` lets the table out.
        if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            error = std::string(curlSoname) + ": the library did not initialise";
            return;
        }
        usable = true;
    }
};

// Never destroyed: transfers are cleaned up by other objects' destructors at exit, in whatever order.
Loaded& loaded() {
    static Loaded* l = new Loaded;
    return *l;
}

struct Preload {
    std::mutex mutex;
    std::thread thread;
    // A joined thread is no longer joinable, so repeated calls, or calls without a preload, return
    // at once.
    void finish() {
        std::lock_guard<std::mutex> lock(mutex);
        if (thread.joinable()) thread.join();
    }
    ~Preload() { finish(); }
};

Preload& preload() {
    static Preload p;
    return p;
}

}  // namespace

const CurlLibrary* curlLibrary() {
    Loaded& l = loaded();
    // load() returns normally on failure too, which uses up the flag: a failed load is not
    // retried.
    std::call_once(l.once, [&l] { l.load(); });
    return l.usable ? &l.api : nullptr;
}

const std::string& curlLibraryError() {
    curlLibrary();
    return loaded().error;
}

void finishPreload() {
    preload().finish();
}

bool curlLibraryLoading() {
    return loaded().loading;
}

void preloadCurlLibrary(std::function<void()> then) {
    Preload& p = preload();
    static std::once_flag started;
    std::call_once(started, [&then, &p] {
        // Raised before the thread exists, so a caller asking right after the preload call already
        // sees true.
        loaded().loading = true;
        p.thread = std::thread([then = std::move(then)] {
            curlLibrary();
            // Lowered before `then` runs: requests waiting for the library need not wait for the
            // extra work, though finishPreload() does.
            loaded().loading = false;
            if (then) then();
        });
    });
}

}  // namespace kv::net
