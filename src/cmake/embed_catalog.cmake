# Writes the C++ source that carries the English catalog: the Fluent text as
# it is, and the sorted keys of its genre messages, so that the program's
# list of genre keys always matches the catalog it ships.
#   cmake -DCATALOG=<lirra.ftl> -DOUTPUT=<file.cpp> -P embed_catalog.cmake
file(READ "${CATALOG}" source)
if(source MATCHES "\\)lirra_ftl\"")
  message(FATAL_ERROR "${CATALOG} holds the raw-string delimiter")
endif()
file(STRINGS "${CATALOG}" genre_lines REGEX "^tag_[a-z0-9_]+ = ")
set(keys "")
foreach(line IN LISTS genre_lines)
  string(REGEX REPLACE " = .*$" "" key "${line}")
  list(APPEND keys "${key}")
endforeach()
list(SORT keys)
list(LENGTH keys key_count)
set(key_lines "")
foreach(key IN LISTS keys)
  string(APPEND key_lines "    \"${key}\",\n")
endforeach()
file(WRITE "${OUTPUT}.tmp"
"// Generated at build time from locales/en/lirra.ftl; edit that file instead.
#include <array>

#include \"context/strings.hpp\"

namespace qevapp {

namespace {
constexpr std::string_view english = R\"lirra_ftl(${source})lirra_ftl\";
constexpr std::array<std::string_view, ${key_count}> genre_keys = {
${key_lines}};
}  // namespace

std::string_view english_catalog_source() { return english; }
std::span<const std::string_view> genre_message_keys() { return genre_keys; }

}  // namespace qevapp
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
