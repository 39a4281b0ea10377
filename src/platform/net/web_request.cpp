#include "platform/net/web_request.h"

#include <algorithm>
#include <chrono>
#include <map>

#include "platform/core/log.h"
#include "platform/net/curl_library.h"

namespace kv {

struct WebClient::Impl {
    struct Transfer {
        WebRequest request;
        WebResponse response;
        std::shared_ptr<LifeToken> owner;
        WebCallback done;
        curl_slist* headers = nullptr;
        char errorText[CURL_ERROR_SIZE] = {};
        bool tooLarge = false;  // the answer passed request.maxAnswerBytes; the transfer was ended
    };
    // A request sent while the library was still loading.
    struct Queued {
        WebRequest request;
        std::shared_ptr<LifeToken> owner;
        WebCallback done;
    };
    struct Finished {
        std::shared_ptr<LifeToken> owner;
        WebCallback done;
        WebResponse response;
    };

    // Opened with the first request: a client that never sends loads no HTTP library.
    const net::CurlLibrary* curl = nullptr;
    CURLM* multi = nullptr;
    bool unusable = false;
    std::vector<Queued> queued;
    std::map<CURL*, std::unique_ptr<Transfer>> running;
    std::vector<Finished> finished;

    static std::size_t write(char* data, std::size_t size, std::size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const std::size_t bytes = size * count;
        if (bytes >
            t->request.maxAnswerBytes - std::min(t->response.body.size(), t->request.maxAnswerBytes)) {
            t->tooLarge = true;
            return 0;  // fewer bytes than given: libcurl ends the transfer with a write error
        }
        t->response.body.append(data, bytes);
        return bytes;
    }

    // The library and the multi handle, opened on first use (waiting for a load in progress);
    // false, logged once, when there is no HTTP client.
    bool open() {
        if (multi) return true;
        if (unusable) return false;
        curl = net::curlLibrary();
        if (curl) multi = curl->multi_init();
        if (!multi) {
            unusable = true;
            log::error("web requests: no HTTP client (" +
                       (curl ? std::string("no multi handle") : net::curlLibraryError()) +
                       "); every request fails");
        }
        return multi != nullptr;
    }

    void fail(Queued& q, std::string error) {
        WebResponse response;
        response.error = std::move(error);
        finished.push_back({std::move(q.owner), std::move(q.done), std::move(response)});
    }

    void start(Queued q) {
        if (!open()) return fail(q, "cannot start a web request: no HTTP client");
        const net::CurlLibrary& api = *curl;
        CURL* easy = api.easy_init();
        if (!easy) return fail(q, "cannot start a web request");
        auto t = std::make_unique<Transfer>();
        t->request = std::move(q.request);
        t->owner = q.owner;
        t->done = std::move(q.done);
        const WebRequest& r = t->request;
        api.easy_setopt(easy, CURLOPT_URL, r.url.c_str());
        // Only web addresses: a setting cannot turn a request into a file read.
        api.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        api.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        api.easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeoutSeconds * 1000.0f));
        api.easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.timeoutSeconds * 1000.0f));
        api.easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::write);
        api.easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
        api.easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errorText);
        api.easy_setopt(easy, CURLOPT_USERAGENT, "korvela");
        // An answer that announces its size is refused before any of it is read.
        api.easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(r.maxAnswerBytes));
        for (const auto& [name, value] : r.headers)
            t->headers = api.slist_append(t->headers, (name + ": " + value).c_str());
        if (r.method == "POST") {
            api.easy_setopt(easy, CURLOPT_POST, 1L);
            api.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
            api.easy_setopt(easy, CURLOPT_POSTFIELDS, r.body.c_str());
            // No "Expect: 100-continue" round trip for small bodies.
            t->headers = api.slist_append(t->headers, "Expect:");
        } else if (r.method != "GET") {
            api.easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
            if (!r.body.empty()) {
                api.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
                api.easy_setopt(easy, CURLOPT_POSTFIELDS, r.body.c_str());
            }
        }
        api.easy_setopt(easy, CURLOPT_HTTPHEADER, t->headers);
        running.emplace(easy, std::move(t));
        if (api.multi_add_handle(multi, easy) != CURLM_OK) {
            q.done = std::move(running.at(easy)->done);
            release(easy);
            return fail(q, "cannot start a web request");
        }
        // Starts connecting now, so the request is on its way before the frame goes on.
        int active = 0;
        api.multi_perform(multi, &active);
    }

    // Starts what waited for the library: once it is loaded, or now (waiting for it) when `wait` is set.
    void startQueued(bool wait) {
        if (queued.empty() || (!wait && net::curlLibraryLoading())) return;
        std::vector<Queued> next;
        next.swap(queued);
        for (Queued& q : next) start(std::move(q));
    }

    void release(CURL* easy) {
        auto it = running.find(easy);
        curl->multi_remove_handle(multi, easy);
        curl->easy_cleanup(easy);
        if (it != running.end()) {
            curl->slist_free_all(it->second->headers);
            running.erase(it);
        }
    }

    // Collects the transfers libcurl reports as done.
    void harvest() {
        int left = 0;
        while (CURLMsg* msg = curl->multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            CURL* easy = msg->easy_handle;
            Transfer& t = *running.at(easy);
            if (msg->data.result == CURLE_OK) {
                curl->easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &t.response.status);
            } else {
                t.response.status = 0;
                t.response.body.clear();
                if (msg->data.result == CURLE_FILESIZE_EXCEEDED) t.tooLarge = true;
                t.response.error = t.tooLarge ? "the answer is larger than " +
                                                    std::to_string(t.request.maxAnswerBytes) +
                                                    " bytes; the request was ended there"
                                   : t.errorText[0] ? t.errorText
                                                    : curl->easy_strerror(msg->data.result);
            }
            finished.push_back({t.owner, std::move(t.done), std::move(t.response)});
            release(easy);
        }
    }

    // Transfers whose owner is gone are not worth finishing (nor starting).
    void dropOrphans() {
        std::erase_if(queued, [](const Queued& q) { return !q.owner->alive; });
        std::vector<CURL*> orphans;
        for (auto& [easy, t] : running)
            if (!t->owner->alive) orphans.push_back(easy);
        for (CURL* easy : orphans) release(easy);
    }
};

WebClient::WebClient() : impl_(std::make_unique<Impl>()) {}

WebClient::~WebClient() {
    std::vector<CURL*> all;
    for (auto& [easy, t] : impl_->running) all.push_back(easy);
    for (CURL* easy : all) impl_->release(easy);
    if (impl_->multi) impl_->curl->multi_cleanup(impl_->multi);
}

void WebClient::send(WebRequest request, const Object& owner, WebCallback done) {
    if (offline_) return refuse(owner, std::move(done), "offline: no request leaves this process");
    Impl::Queued q{std::move(request), owner.lifeToken(), std::move(done)};
    // While a preload is still opening the library, the request waits its turn (in order) and the
    // frame goes on; it starts at the first poll that finds the library, or in waitForAll().
    if (!impl_->multi && !impl_->unusable && (!impl_->queued.empty() || net::curlLibraryLoading())) {
        impl_->queued.push_back(std::move(q));
        return;
    }
    impl_->start(std::move(q));
}

void WebClient::refuse(const Object& owner, WebCallback done, std::string error) {
    WebResponse response;
    response.error = std::move(error);
    impl_->finished.push_back({owner.lifeToken(), std::move(done), std::move(response)});
}

void WebClient::poll() {
    impl_->dropOrphans();
    impl_->startQueued(false);
    if (!impl_->running.empty()) {
        // Transfers that wait on a quiet socket cost a frame nothing: one non-blocking look at
        // all their sockets, and the library's own timers, decide whether there is work to do.
        int ready = 0;
        long dueMs = -1;
        const net::CurlLibrary& curl = *impl_->curl;
        curl.multi_wait(impl_->multi, nullptr, 0, 0, &ready);
        curl.multi_timeout(impl_->multi, &dueMs);
        if (ready > 0 || dueMs == 0) {
            int active = 0;
            curl.multi_perform(impl_->multi, &active);
        }
        impl_->harvest();
    }
    // Callbacks may send new requests: they go to the next poll, never into this walk.
    std::vector<Impl::Finished> ready;
    ready.swap(impl_->finished);
    for (Impl::Finished& f : ready)
        if (f.owner->alive && f.done) f.done(f.response);
}

void WebClient::waitForAll() {
    impl_->dropOrphans();
    impl_->startQueued(true);
    if (impl_->running.empty()) return;
    const net::CurlLibrary& curl = *impl_->curl;
    // Each transfer has its own timeout, so this ends; the deadline only guards against a
    // library that fails to honour one.
    float longest = 0;
    for (auto& [easy, t] : impl_->running) longest = std::max(longest, t->request.timeoutSeconds);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<float>(longest + 2.0f);
    int active = 0;
    curl.multi_perform(impl_->multi, &active);
    while (active > 0 && std::chrono::steady_clock::now() < deadline) {
        curl.multi_poll(impl_->multi, nullptr, 0, 50, nullptr);
        curl.multi_perform(impl_->multi, &active);
    }
    impl_->harvest();
}

std::size_t WebClient::pendingCount() const {
    std::size_t n = 0;
    for (const Impl::Queued& q : impl_->queued)
        if (q.owner->alive) ++n;
    for (const Impl::Finished& f : impl_->finished)
        if (f.owner->alive) ++n;
    for (auto& [easy, t] : impl_->running)
        if (t->owner->alive) ++n;
    return n;
}

void WebClient::preload(std::function<void()> alsoThen) {
    net::preloadCurlLibrary(std::move(alsoThen));
}

void WebClient::finishPreload() {
    net::finishPreload();
}

WebClient& webClient() {
    static WebClient client;
    return client;
}

}  // namespace kv
