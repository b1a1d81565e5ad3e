// Translated messages: a message key with named arguments (and optionally
// the named catalog it belongs to), turned into text in the current locale
// each time it is shown.
//
// `tr` reads the locale signal tracked, and the signal kinds of arguments as
// well, so the effect or binding that shows a message re-runs when the
// locale or an argument changes. Nothing is cached between evaluations.
// Main thread only: the locale signal and the localization state that the
// closure of `into_text` reads belong to the thread that made them.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "qev/shared_fn.hpp"
#include "qev_l10n/state.hpp"

namespace qev_fluent {

class TrMessage {
  public:
    static TrMessage make(std::string_view key) { return TrMessage(std::string(key)); }

    TrMessage with_string(std::string_view name, std::string_view value) && {
        arguments_.emplace_back(std::string(name), std::string(value));
        return std::move(*this);
    }
    TrMessage with_number(std::string_view name, double value) && {
        arguments_.emplace_back(std::string(name), value);
        return std::move(*this);
    }
    TrMessage with_argument(std::string_view name, qev_l10n::TrArgValue value) && {
        arguments_.emplace_back(std::string(name), std::move(value));
        return std::move(*this);
    }
    // The named catalog the key belongs to; it must outlive the message.
    TrMessage in_catalog(const qev_l10n::TrCatalog& catalog) && {
        catalog_ = &catalog;
        return std::move(*this);
    }

    const std::string& key() const noexcept { return key_; }
    const qev_l10n::TrArguments& arguments() const noexcept { return arguments_; }
    const qev_l10n::TrCatalog* catalog() const noexcept { return catalog_; }

    // A dynamic text: each call formats the kept message anew.
    qev::SharedFn<std::string()> into_text() &&;

  private:
    explicit TrMessage(std::string key) : key_(std::move(key)) {}

    std::string key_;
    qev_l10n::TrArguments arguments_;
    const qev_l10n::TrCatalog* catalog_ = nullptr;
};

// The message in the current locale (tracked reads of the locale and of
// argument signals).
std::string tr(const TrMessage& message);

}  // namespace qev_fluent
