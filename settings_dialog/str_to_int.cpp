/*
 * Parses operator-typed text into a 32-bit signed integer. Leading blanks and tabs are skipped,
 * then an optional sign and a hexadecimal prefix are read, and the digits are added up in 64 bits.
 * Every failure goes through Invalid, which throws ConvertError quoting the whole original text.
 */
#include "settings_dialog/str_to_int.h"

#include <cctype>
#include <cstdint>
#include <limits>

namespace vexto {

namespace {

[[noreturn]] void Invalid(const std::string& text) {
  throw ConvertError("'" + text + "' is not a valid integer value");
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int32_t StrToInt(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  } else if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  }
  // Empty text, or a sign or prefix with nothing after it (such as "-" or "0x"), is rejected here.
  if (i >= text.size()) Invalid(text);
  // Hexadecimal texts name the bit pattern (so "$FFFFFFFF" is -1); decimal texts must fit.
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit =
        base == 16 ? HexDigit(text[i])
                   : (std::isdigit(static_cast<unsigned char>(text[i])) ? text[i] - '0' : -1);
    // Trailing blanks are not skipped, so "12 " fails here.
    if (digit < 0) Invalid(text);
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    // Checked after every digit, so the value never passes 32 bits before the next multiply.
    if (value > 0xFFFFFFFFull) Invalid(text);
  }
  int64_t result = 0;
  if (base == 16) {
    result = static_cast<int32_t>(static_cast<uint32_t>(value));
    if (negative) result = -result;
    // Hex is reinterpreted before the sign is applied: "-$80000000" becomes 2147483648 and fails,
    // while "-$FFFFFFFF" gives 1.
    if (result > std::numeric_limits<int32_t>::max()) Invalid(text);
    return static_cast<int32_t>(result);
  }
  result = negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
  // Decimal accepts -2147483648 but not 2147483648.
  if (result < std::numeric_limits<int32_t>::min() || result > std::numeric_limits<int32_t>::max())
    Invalid(text);
  return static_cast<int32_t>(result);
}

}  // namespace vexto
