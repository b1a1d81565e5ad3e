// Cookie matching, parsing and storage.
#include "qev_part_http/cookie_jar.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <limits>

#include "qev/ascii.hpp"
#include "qev/atomic_file.hpp"
#include "qev/numbers.hpp"
#include "qev_part_http/http_date.hpp"
#include "qev_part_http/public_suffix.hpp"

namespace qev_part_http {
namespace {

using qev::ascii::lower;

// The pieces of a Set-Cookie field trim only the header line's white space.
std::string_view trim(std::string_view s) {
    return qev::ascii::trim_header_space(s);
}

// A cookie without an expiry does not expire here, and one whose expiry equals now already counts
// as expired.
bool is_expired(const Cookie& c, WallTime now) {
    return c.expires && *c.expires <= now;
}

bool is_secure_scheme(std::string_view scheme) {
    return scheme == "https" || scheme == "wss";
}

// Expects both names in lower case. For the domain "example.com", the host "a.example.com" matches
// because a dot stands before the suffix, while "badexample.com" has a "d" there and does not.
// Host-only cookies and IP addresses need an exact match.
bool domain_matches(const Cookie& c, std::string_view host, bool host_is_ip) {
    if (c.host_only) return host == c.domain;
    if (host == c.domain) return true;
    if (host_is_ip || host.size() <= c.domain.size()) return false;
    return host.ends_with(c.domain) && host[host.size() - c.domain.size() - 1] == '.';
}

// The cookie path "/docs" covers "/docs" and "/docs/x" but not "/docsets". The index is in range
// because a request path that starts with the cookie path and differs from it must be longer.
bool path_matches(std::string_view cookie_path, std::string_view request_path) {
    if (request_path == cookie_path) return true;
    if (!request_path.starts_with(cookie_path)) return false;
    return cookie_path.ends_with('/') || request_path[cookie_path.size()] == '/';
}

// The path up to its last slash, without it: "/a/b" gives "/a", while "/a" and an empty path give
// "/".
std::string default_path(std::string_view url_path) {
    const size_t slash = url_path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return "/";
    return std::string(url_path.substr(0, slash));
}

// Max-Age: optional "+" or "-", then one or more digits fitting 64 bits.
std::optional<int64_t> parse_max_age(std::string_view v) {
    bool negative = false;
    if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    if (v.empty()) return std::nullopt;
    for (char c : v)
        if (c < '0' || c > '9') return std::nullopt;
    auto magnitude = qev::parse_uint64(v);
    if (!magnitude) return std::nullopt;
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (negative) {
        // The negative range reaches one further than the positive: 9223372036854775808 is allowed
        // after a minus sign but has no positive int64_t to negate, so it is mapped to the minimum
        // directly.
        if (*magnitude > kMax + 1) return std::nullopt;
        return *magnitude == kMax + 1 ? std::numeric_limits<int64_t>::min()
                                      : -static_cast<int64_t>(*magnitude);
    }
    if (*magnitude > kMax) return std::nullopt;
    return static_cast<int64_t>(*magnitude);
}

// C0 controls but the tab, and DEL.
bool has_control_character(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return (c < 0x20 && c != '\t') || c == 0x7F;
    });
}

// Dates the clock cannot hold become its first or last instant: a date
// before the range has passed, one after it has not yet come.
WallTime saturating_wall_time(std::chrono::sys_seconds t) {
    using namespace std::chrono;
    // Both bounds lie a second inside the clock's range, so rounding to whole seconds cannot let a
    // conversion overflow.
    constexpr auto kFirst = time_point_cast<seconds>(WallTime::min()) + seconds(1);
    constexpr auto kLast = time_point_cast<seconds>(WallTime::max()) - seconds(1);
    if (t < kFirst) return WallTime::min();
    if (t > kLast) return WallTime::max();
    return WallTime(t);
}

}  // namespace

// Parses one field without touching the jar. The result is empty when the cookie is refused, be it
// for its syntax, its size, its domain or a Secure flag from an insecure scheme.
std::optional<Cookie> parse_set_cookie(const Url& url, std::string_view value, WallTime now) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (;;) {
        const size_t semi = value.find(';', start);
        pieces.push_back(value.substr(start, semi == std::string_view::npos ? semi : semi - start));
        if (semi == std::string_view::npos) break;
        start = semi + 1;
    }
    // Only the first "=" separates, so "a=b=c" gives the name "a" and the value "b=c". There is
    // always a first piece, even for an empty field.
    const size_t eq = pieces[0].find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    Cookie cookie;
    cookie.name = std::string(trim(pieces[0].substr(0, eq)));
    cookie.value = std::string(trim(pieces[0].substr(eq + 1)));
    if (cookie.name.empty()) return std::nullopt;
    // A control character would make every later request to the cookie's
    // hosts unsendable.
    if (has_control_character(cookie.name) || has_control_character(cookie.value))
        return std::nullopt;
    if (cookie.name.size() + cookie.value.size() > CookieJar::kMaxCookieBytes) return std::nullopt;
    if (url.host.empty()) return std::nullopt;
    const std::string host = lower(url.host);
    // Stands unless a Path attribute that begins with a slash replaces it.
    cookie.path = default_path(url.path);

    std::optional<std::string> domain;
    std::optional<WallTime> expires;
    std::optional<int64_t> max_age;
    for (size_t i = 1; i < pieces.size(); ++i) {
        const std::string_view piece = pieces[i];
        const size_t aeq = piece.find('=');
        // An attribute without "=" takes the whole piece as its name, since a count of npos runs
        // to the end.
        const std::string name = lower(trim(piece.substr(0, aeq)));
        const std::string_view attr =
            aeq == std::string_view::npos ? std::string_view() : trim(piece.substr(aeq + 1));
        // The last of repeated attributes wins. An unusable Path or Domain leaves an earlier one
        // in place, whereas an unreadable Expires or Max-Age clears it.
        if (name == "path") {
            if (!attr.empty() && attr.front() == '/') cookie.path = std::string(attr);
        } else if (name == "domain") {
            std::string_view d = attr;
            while (!d.empty() && d.front() == '.') d.remove_prefix(1);
            if (!d.empty()) domain = lower(d);
        } else if (name == "secure") {
            cookie.secure = true;
        } else if (name == "httponly") {
            cookie.http_only = true;
        } else if (name == "expires") {
            const auto date = parse_cookie_date(attr);
            expires = date ? std::optional<WallTime>(saturating_wall_time(*date)) : std::nullopt;
        } else if (name == "max-age") {
            max_age = parse_max_age(attr);
        }
    }

    if (domain) {
        if (*domain == host) {
            // A host that is itself a public suffix may only set cookies for
            // itself; a domain cookie would reach every host below it.
            cookie.host_only = is_public_suffix(host);
            cookie.domain = host;
        } else if (is_public_suffix(*domain)) {
            return std::nullopt;
        } else if (host.size() > domain->size() && host.ends_with(*domain) &&
                   host[host.size() - domain->size() - 1] == '.' && !url.host_is_ip_address()) {
            // The host lies strictly below the named domain, as "a.example.com" below
            // "example.com", so the cookie also reaches the domain's other hosts.
            cookie.host_only = false;
            cookie.domain = *domain;
        } else {
            // A domain that does not cover the host refuses the cookie outright instead of
            // narrowing it to the host.
            return std::nullopt;
        }
    } else {
        cookie.host_only = true;
        cookie.domain = host;
    }

    cookie.expires = expires;
    // Applied after the loop, so a readable Max-Age overrides Expires whichever came first.
    if (max_age) {
        if (*max_age <= 0) {
            // The clock's epoch, which has long passed; store_one takes such a cookie as a
            // deletion.
            cookie.expires = WallTime{};
        } else {
            using namespace std::chrono;
            // Measures how many seconds still fit the clock, so that the addition cannot overflow.
            // A Max-Age at or beyond that leaves the cookie without an expiry, and save then does
            // not write it.
            const auto room = duration_cast<seconds>(WallTime::max() - now).count();
            cookie.expires =
                *max_age < room ? std::optional<WallTime>(now + seconds(*max_age)) : std::nullopt;
        }
    }
    if (cookie.secure && !is_secure_scheme(url.scheme)) return std::nullopt;
    return cookie;
}

// Copies the matches under the lock and sorts and joins them after it. The result is empty, not an
// empty string, when no cookie applies.
std::optional<std::string> CookieJar::cookie_header(const Url& url) const {
    if (url.host.empty()) return std::nullopt;
    const std::string host = lower(url.host);
    const bool secure = is_secure_scheme(url.scheme);
    const bool host_is_ip = url.host_is_ip_address();
    const auto now =
        std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
    std::vector<Cookie> matches;
    {
        std::lock_guard lock(mutex_);
        for (const Cookie& c : cookies_) {
            if (is_expired(c, now)) continue;
            if (c.secure && !secure) continue;
            if (!domain_matches(c, host, host_is_ip)) continue;
            if (!path_matches(c.path, url.path)) continue;
            matches.push_back(c);
        }
    }
    if (matches.empty()) return std::nullopt;
    // Longer paths come first, and among equal lengths the cookie with the lower sequence number:
    // one for "/docs" precedes one for "/", whatever their age.
    std::stable_sort(matches.begin(), matches.end(), [](const Cookie& a, const Cookie& b) {
        if (a.path.size() != b.path.size()) return a.path.size() > b.path.size();
        return a.seq < b.seq;
    });
    std::string out;
    for (const Cookie& c : matches) {
        if (!out.empty()) out += "; ";
        out += c.name;
        out += '=';
        out += c.value;
    }
    return out;
}

// The caller must hold the jar's lock. Name, domain and path together identify a cookie, so
// storing the same three replaces the old one.
void CookieJar::store_one(Cookie cookie, WallTime now) {
    auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& c) {
        return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
    });
    if (same != cookies_.end()) {
        // A replacement keeps the old number, and with it its place in the header and its age when
        // room must be made.
        cookie.seq = same->seq;
        cookies_.erase(same);
    } else {
        cookie.seq = next_seq_.fetch_add(1);
    }
    // Comes after the erase, which is how a server deletes a cookie: it sends the same one already
    // expired.
    if (cookie.expires && *cookie.expires <= now) return;
    // Bounds: the oldest cookie of the domain, then of the jar, makes room.
    auto oldest_where = [&](auto pred) {
        auto oldest = cookies_.end();
        for (auto it = cookies_.begin(); it != cookies_.end(); ++it)
            if (pred(*it) && (oldest == cookies_.end() || it->seq < oldest->seq)) oldest = it;
        return oldest;
    };
    // Compares the domain exactly, so cookies of "a.example.com" do not count towards
    // "example.com".
    const auto in_domain = [&](const Cookie& c) { return c.domain == cookie.domain; };
    // Makes room before the new cookie is added, so the count stays within the bound. The domain
    // goes first because its eviction may already free the place the jar needs.
    if (static_cast<size_t>(std::count_if(cookies_.begin(), cookies_.end(), in_domain)) >=
        kMaxCookiesPerDomain)
        cookies_.erase(oldest_where(in_domain));
    if (cookies_.size() >= kMaxCookies)
        cookies_.erase(oldest_where([](const Cookie&) { return true; }));
    cookies_.push_back(std::move(cookie));
}

void CookieJar::store_set_cookies(const Url& url, const Headers& headers) {
    const auto now =
        std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        for (const Header& h : headers) {
            if (!equals_ignoring_ascii_case(h.name, "set-cookie")) continue;
            auto cookie = parse_set_cookie(url, h.value, now);
            if (!cookie) continue;
            store_one(std::move(*cookie), now);
            // Also set when the field only deleted a cookie, so the file loses it too.
            changed = true;
        }
        // This sweep alone does not cause a save; expired cookies that remain in the file go with
        // the next one.
        std::erase_if(cookies_, [&](const Cookie& c) { return is_expired(c, now); });
    }
    // Called after the lock's block has ended, because save takes the same mutex.
    if (changed) save();
}

std::vector<Cookie> CookieJar::cookies() const {
    std::lock_guard lock(mutex_);
    return cookies_;
}

void CookieJar::save() const {
    if (!file_) return;
    // Under the jar's lock from the snapshot to the rename, so two savers never
    // race and the file holds the newest snapshot. Cookies are secrets: the
    // file is the user's alone.
    std::lock_guard lock(mutex_);
    std::string text;
    for (const Cookie& c : cookies_) {
        // Cookies without an expiry last only as long as the jar in memory and are not written,
        // nor are those that expired before the epoch.
        if (!c.expires || c.expires->time_since_epoch().count() < 0) continue;
        const auto unsafe = [](const std::string& s) {
            // Tabs separate the fields and newlines the records, so a cookie containing them would
            // corrupt the file. It is left out here but still sent from memory; a tab can occur
            // because the parser lets it through.
            return s.find_first_of("\t\n\r") != std::string::npos;
        };
        if (unsafe(c.name) || unsafe(c.value) || unsafe(c.domain) || unsafe(c.path)) continue;
        const auto secs =
            std::chrono::duration_cast<std::chrono::seconds>(c.expires->time_since_epoch());
        // One line of six fields, such as name, value, "example.com", "/", 1700000000 and "so" for
        // a secure, host-only cookie. The last tab is written even when no flag follows, so the
        // field count stays the same.
        text += c.name + "\t" + c.value + "\t" + c.domain + "\t" + c.path + "\t" +
                std::to_string(secs.count()) + "\t";
        if (c.secure) text += 's';
        if (c.http_only) text += 'h';
        if (c.host_only) text += 'o';
        text += '\n';
    }
    // A failed save keeps the previous file; the cookies stay in memory.
    save_failures_.note(
        qev::write_file_atomically(*file_, text, {.temp_suffix = ".partial", .mode = 0600}),
        "could not save the cookies");
}

}  // namespace qev_part_http
