#include "qev/panic.hpp"

namespace qev {

void panic(std::string message) { throw Panic(message); }

std::string describe_current_exception() {
    try {
        throw;
    } catch (const std::exception& e) {
        const char* what = e.what();
        if (what != nullptr && *what != '\0') return what;
        return "unknown panic";
    } catch (const std::string& s) {
        return s.empty() ? std::string("unknown panic") : s;
    } catch (const char* s) {
        return (s != nullptr && *s != '\0') ? std::string(s) : std::string("unknown panic");
    } catch (...) {
        return "unknown panic";
    }
}

}  // namespace qev
