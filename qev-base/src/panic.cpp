/*
 * Raises `Panic` and turns a caught exception into text.
 */
#include "qev/panic.hpp"

namespace qev {

void panic(std::string message) {
    throw Panic(message);
}

// Call it only inside a handler: the bare `throw` raises the current exception again, and without
// one the program terminates. Empty texts end in `no_text`.
std::string describe_current_exception(std::string_view no_text) {
    try {
        throw;
    } catch (const std::exception& e) {
        const char* what = e.what();
        if (what != nullptr && *what != '\0') return what;
    } catch (const std::string& s) {
        if (!s.empty()) return s;
    } catch (const char* s) {
        if (s != nullptr && *s != '\0') return s;
    } catch (...) {
    }
    return std::string(no_text);
}

}  // namespace qev
