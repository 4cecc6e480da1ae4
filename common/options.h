// The command-line reader of every program: an option with a value takes it
// as --name VALUE or --name=VALUE alike; a flag takes none; anything that
// does not start with '-' (or is "-" alone) is an operand.
#pragma once

#include <cstddef>

enum class OptionValue : unsigned char {
  none,             // a flag
  required,         // the next argument, whatever it is, or the text after '='
  optional_number,  // the text after '=', or the next argument when it is a whole number
};

struct OptionDef {
  const char* name;  // "--frames", "-h"
  OptionValue value;
};

struct OptionReader {
  int argc;
  char** argv;
  int next;  // the argument read next; start at 1
  const OptionDef* defs;
  std::size_t def_count;
};

enum class OptionStep : unsigned char {
  option,   // `def` and `value` (nullptr when none) are set
  operand,  // `text` is an operand
  unknown,  // `text` is an option none of the defs names (an error unless the caller passes it on)
  error,    // the message is in `error`
  end,
};

struct OptionFound {
  const OptionDef* def;
  const char* value;
  const char* text;  // the argument as given
};

OptionReader option_reader(int argc, char** argv, const OptionDef* defs, std::size_t def_count);

// Reads the next argument. Errors: "--NAME takes no value", "--NAME needs a value".
OptionStep next_option(OptionReader& reader, OptionFound& found, char* error, std::size_t error_size);
