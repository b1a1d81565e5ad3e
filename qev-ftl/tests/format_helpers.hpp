// Small helpers for formatting tests: a bundle from source text, and the
// value of one message formatted with its errors.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qev_ftl/bundle.hpp"
#include "qev_ftl/parser.hpp"

namespace qev_ftl_test {

// Builds a bundle from source text and formats one message out of it, so a test can state its
// input and expected text in a few lines. Junk in the source or an error from add_resource is
// recorded as a non-fatal failure, and the bundle is still returned. The formatter then hands back
// text and errors together.
inline qev_ftl::Bundle make_bundle(const std::string& locale, std::string_view source,
                                   qev_ftl::Isolation isolation = qev_ftl::Isolation::off) {
    qev_ftl::Bundle bundle(locale);
    bundle.set_isolation(isolation);
    auto resource = std::make_shared<qev_ftl::Resource>(qev_ftl::parse_resource(source));
    EXPECT_EQ(resource->junk_count(), 0u) << source;
    EXPECT_TRUE(bundle.add_resource(std::move(resource)).empty());
    return bundle;
}

struct Formatted {
    std::string text;
    std::vector<qev_ftl::FormatError> errors;
};

inline Formatted format(const qev_ftl::Bundle& bundle, const std::string& id,
                        const qev_ftl::Arguments& arguments = {}) {
    Formatted out;
    const qev_ftl::Message* message = bundle.find_message(id);
    // An id that is not found and a message with only attributes both end here, before the value
    // is dereferenced.
    if (!message || !message->value) {
        ADD_FAILURE() << "no value for " << id;
        return out;
    }
    out.text = bundle.format_pattern(*message->value, arguments, out.errors);
    return out;
}

}  // namespace qev_ftl_test
