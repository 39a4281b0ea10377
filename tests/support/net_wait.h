#pragma once
// Drives the web client the way headless frames do: wait for what is in flight, then deliver.
#include "platform/net/web_request.h"

namespace kv::test {

// Polls until nothing is pending (bounded: every request has a timeout of its own).
inline void settleRequests(int rounds = 20) {
    for (int i = 0; i < rounds && webClient().pendingCount() > 0; ++i) {
        webClient().waitForAll();
        webClient().poll();
    }
}

}  // namespace kv::test
