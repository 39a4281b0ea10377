#include "platform/net/web_request.h"

#include <algorithm>
#include <chrono>
#include <map>

#include <curl/curl.h>

namespace kv {

struct WebClient::Impl {
    struct Transfer {
        WebRequest request;
        WebResponse response;
        std::shared_ptr<LifeToken> owner;
        WebCallback done;
        curl_slist* headers = nullptr;
        char errorText[CURL_ERROR_SIZE] = {};
    };
    struct Finished {
        std::shared_ptr<LifeToken> owner;
        WebCallback done;
        WebResponse response;
    };

    CURLM* multi = nullptr;
    std::map<CURL*, std::unique_ptr<Transfer>> running;
    std::vector<Finished> finished;

    static std::size_t write(char* data, std::size_t size, std::size_t count, void* user) {
        static_cast<Transfer*>(user)->response.body.append(data, size * count);
        return size * count;
    }

    void release(CURL* easy) {
        auto it = running.find(easy);
        curl_multi_remove_handle(multi, easy);
        curl_easy_cleanup(easy);
        if (it != running.end()) {
            curl_slist_free_all(it->second->headers);
            running.erase(it);
        }
    }

    // Collects the transfers libcurl reports as done.
    void harvest() {
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            CURL* easy = msg->easy_handle;
            Transfer& t = *running.at(easy);
            if (msg->data.result == CURLE_OK) {
                curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &t.response.status);
            } else {
                t.response.status = 0;
                t.response.body.clear();
                t.response.error = t.errorText[0] ? t.errorText : curl_easy_strerror(msg->data.result);
            }
            finished.push_back({t.owner, std::move(t.done), std::move(t.response)});
            release(easy);
        }
    }

    // Transfers whose owner is gone are not worth finishing.
    void dropOrphans() {
        std::vector<CURL*> orphans;
        for (auto& [easy, t] : running)
            if (!t->owner->alive) orphans.push_back(easy);
        for (CURL* easy : orphans) release(easy);
    }
};

WebClient::WebClient() : impl_(std::make_unique<Impl>()) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    impl_->multi = curl_multi_init();
}

WebClient::~WebClient() {
    std::vector<CURL*> all;
    for (auto& [easy, t] : impl_->running) all.push_back(easy);
    for (CURL* easy : all) impl_->release(easy);
    curl_multi_cleanup(impl_->multi);
}

void WebClient::send(WebRequest request, const Object& owner, WebCallback done) {
    CURL* easy = curl_easy_init();
    if (!easy) {
        refuse(owner, std::move(done), "cannot start a web request");
        return;
    }
    auto t = std::make_unique<Impl::Transfer>();
    t->request = std::move(request);
    t->owner = owner.lifeToken();
    t->done = std::move(done);
    const WebRequest& r = t->request;
    curl_easy_setopt(easy, CURLOPT_URL, r.url.c_str());
    // Only web addresses: a setting cannot turn a request into a file read.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeoutSeconds * 1000.0f));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.timeoutSeconds * 1000.0f));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->errorText);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "korvela");
    for (const auto& [name, value] : r.headers)
        t->headers = curl_slist_append(t->headers, (name + ": " + value).c_str());
    if (r.method == "POST") {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.body.c_str());
        // No "Expect: 100-continue" round trip for small bodies.
        t->headers = curl_slist_append(t->headers, "Expect:");
    } else if (r.method != "GET") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
        if (!r.body.empty()) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.body.c_str());
        }
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->headers);
    impl_->running.emplace(easy, std::move(t));
    if (curl_multi_add_handle(impl_->multi, easy) != CURLM_OK) {
        auto& transfer = *impl_->running.at(easy);
        WebCallback cb = std::move(transfer.done);
        impl_->release(easy);
        refuse(owner, std::move(cb), "cannot start a web request");
        return;
    }
    // Starts connecting now, so the request is on its way before the frame goes on.
    int active = 0;
    curl_multi_perform(impl_->multi, &active);
}

void WebClient::refuse(const Object& owner, WebCallback done, std::string error) {
    WebResponse response;
    response.error = std::move(error);
    impl_->finished.push_back({owner.lifeToken(), std::move(done), std::move(response)});
}

void WebClient::poll() {
    impl_->dropOrphans();
    if (!impl_->running.empty()) {
        // Transfers that wait on a quiet socket cost a frame nothing: one non-blocking look at
        // all their sockets, and the library's own timers, decide whether there is work to do.
        int ready = 0;
        long dueMs = -1;
        curl_multi_wait(impl_->multi, nullptr, 0, 0, &ready);
        curl_multi_timeout(impl_->multi, &dueMs);
        if (ready > 0 || dueMs == 0) {
            int active = 0;
            curl_multi_perform(impl_->multi, &active);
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
    // Each transfer has its own timeout, so this ends; the deadline only guards against a
    // library that fails to honour one.
    float longest = 0;
    for (auto& [easy, t] : impl_->running) longest = std::max(longest, t->request.timeoutSeconds);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<float>(longest + 2.0f);
    int active = 0;
    curl_multi_perform(impl_->multi, &active);
    while (active > 0 && std::chrono::steady_clock::now() < deadline) {
        curl_multi_poll(impl_->multi, nullptr, 0, 50, nullptr);
        curl_multi_perform(impl_->multi, &active);
    }
    impl_->harvest();
}

std::size_t WebClient::pendingCount() const {
    std::size_t n = 0;
    for (const Impl::Finished& f : impl_->finished)
        if (f.owner->alive) ++n;
    for (auto& [easy, t] : impl_->running)
        if (t->owner->alive) ++n;
    return n;
}

WebClient& webClient() {
    static WebClient client;
    return client;
}

}  // namespace kv
