/*
 * Walks argv one argument per call, keeping its place in the OptionReader, and matches each option
 * against the caller's table of definitions. Values are pointers into argv, not copies, so argv
 * must outlive what was found.
 */
#include "common/options.h"

#include <cstdio>
#include <cstring>

namespace {

bool whole_number(const char* text) {
  // Without this an empty argument would pass the loop and count as a number.
  if (*text == '\0') return false;
  for (const char* c = text; *c != '\0'; ++c)
    if (*c < '0' || *c > '9') return false;
  return true;
}

}  // namespace

OptionReader option_reader(int argc, char** argv, const OptionDef* defs, std::size_t def_count) {
  return OptionReader{argc, argv, 1, defs, def_count};
}

OptionStep next_option(OptionReader& r, OptionFound& found, char* error, std::size_t error_size) {
  if (r.next >= r.argc) return OptionStep::end;
  const char* text = r.argv[r.next++];
  found = OptionFound{nullptr, nullptr, text};
  if (text[0] != '-' || text[1] == '\0') return OptionStep::operand;
  const char* equals = std::strncmp(text, "--", 2) == 0 ? std::strchr(text, '=') : nullptr;
  // For "--frames=10" the name is the first 8 characters, so a definition "--frame", 7 long, does
  // not match.
  const std::size_t length = equals != nullptr ? static_cast<std::size_t>(equals - text) : std::strlen(text);
  for (std::size_t i = 0; i < r.def_count; ++i) {
    const OptionDef& def = r.defs[i];
    if (std::strlen(def.name) != length || std::strncmp(def.name, text, length) != 0) continue;
    found.def = &def;
    if (equals != nullptr) {
      if (def.value == OptionValue::none) {
        std::snprintf(error, error_size, "%s takes no value", def.name);
        return OptionStep::error;
      }
      // "--name=" gives an empty string here, not nullptr, and the text is not checked to be a
      // number.
      found.value = equals + 1;
      return OptionStep::option;
    }
    if (def.value == OptionValue::required) {
      if (r.next >= r.argc) {
        std::snprintf(error, error_size, "%s needs a value", def.name);
        return OptionStep::error;
      }
      found.value = r.argv[r.next++];
    } else if (def.value == OptionValue::optional_number && r.next < r.argc && whole_number(r.argv[r.next])) {
      found.value = r.argv[r.next++];
    }
    return OptionStep::option;
  }
  return OptionStep::unknown;
}
