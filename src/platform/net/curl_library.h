#pragma once
// libcurl's functions, bound when the library is opened at run time (see SharedLibrary): the game
// links no HTTP client, so a start pays for it only once something goes online, and a preload can
// open it on a helper thread while the scene is being built.
#include <functional>
#include <string>

#include <curl/curl.h>

namespace kv::net {

struct CurlLibrary {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_multi_init) multi_init = nullptr;
    decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&curl_multi_perform) multi_perform = nullptr;
    decltype(&curl_multi_info_read) multi_info_read = nullptr;
    decltype(&curl_multi_wait) multi_wait = nullptr;
    decltype(&curl_multi_poll) multi_poll = nullptr;
    decltype(&curl_multi_timeout) multi_timeout = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
};

// The library, opened and initialised on the first call (waiting for a preload in progress); null
// when it cannot be used, with the reason in curlLibraryError(). Safe from any thread.
const CurlLibrary* curlLibrary();
const std::string& curlLibraryError();
// Starts opening it on a helper thread, once, which then runs `then`; later calls do nothing.
void preloadCurlLibrary(std::function<void()> then = {});
// True while that helper thread is still at it (curlLibrary() would wait).
bool curlLibraryLoading();
// Waits for the helper thread to end. Call it before the process exits: the libraries it opens
// register their own clean-up to run at exit, which must not meet their set-up still running.
void finishPreload();

}  // namespace kv::net
