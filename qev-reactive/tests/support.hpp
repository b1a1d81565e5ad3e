// Test helpers: a fresh runtime per test (each test body runs on a new
// thread) and read access to node records.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "lib/runtime.hpp"
#include "qev/panic.hpp"
#include "qev_reactive/reactive.hpp"
#include "qev_test/panic_text.hpp"

namespace qev_reactive::testing {

// Runs `body` on a thread of its own, so that it starts with a new runtime;
// an exception escaping the body fails the test with its text.
template <class F>
void on_fresh_runtime(F&& body) {
    std::string failure;
    std::thread worker([&] {
        try {
            body();
        } catch (...) {
            failure = qev::describe_current_exception();
        }
    });
    worker.join();
    if (!failure.empty()) ADD_FAILURE() << "escaped: " << failure;
}

inline detail::Node& node_of(NodeKey key) {
    detail::Node* n = detail::Runtime::current().find_node(key);
    if (n == nullptr) throw std::runtime_error("test: node is not live");
    return *n;
}
// The keys at the other end of a node's dependency edges, in list order.
inline std::vector<NodeKey> sources_of(NodeKey key) {
    return detail::Runtime::current().source_keys(node_of(key));
}
inline std::vector<NodeKey> subscribers_of(NodeKey key) {
    return detail::Runtime::current().subscriber_keys(node_of(key));
}
inline bool is_live(NodeKey key) {
    return detail::Runtime::current().find_node(key) != nullptr;
}
inline detail::Runtime& runtime() {
    return detail::Runtime::current();
}

using qev_test::panic_text;

}  // namespace qev_reactive::testing
