#include "config/number_reader.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace ggx {
namespace {

bool isDigitIn(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9')
    value = c - '0';
  else if (c >= 'a' && c <= 'f')
    value = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    value = c - 'A' + 10;
  return value >= 0 && value < base;
}

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

double readRadix(std::string_view digits, int base) {
  double value = 0;
  for (char c : digits) {
    if (!isDigitIn(c, base)) break;
    value = value * base + digitValue(c);
  }
  return value;
}

bool isDecimal(char c) {
  return c >= '0' && c <= '9';
}

// Copies the decimal number at the start of `text` into a form strtod reads
// the same everywhere ("D" exponents become "e"); empty when there is none.
std::string decimalPrefix(std::string_view text) {
  std::string number;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) number += text[i++];
  bool anyDigit = false;
  while (i < text.size() && isDecimal(text[i])) {
    number += text[i++];
    anyDigit = true;
  }
  if (i < text.size() && text[i] == '.') {
    number += text[i++];
    while (i < text.size() && isDecimal(text[i])) {
      number += text[i++];
      anyDigit = true;
    }
  }
  if (!anyDigit) return {};
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
    std::size_t j = i + 1;
    std::string exponent = "e";
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent += text[j++];
    bool expDigit = false;
    while (j < text.size() && isDecimal(text[j])) {
      exponent += text[j++];
      expDigit = true;
    }
    if (expDigit) number += exponent;
  }
  return number;
}

}  // namespace

double readNumber(std::string_view text) {
  std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return 0;
  text.remove_prefix(start);

  if (text.size() >= 2 && text[0] == '&') {
    switch (text[1]) {
      case 'h':
      case 'H':
        return readRadix(text.substr(2), 16);
      case 'o':
      case 'O':
        return readRadix(text.substr(2), 8);
      case 'b':
      case 'B':
        return readRadix(text.substr(2), 2);
      default:
        return 0;
    }
  }
  const std::string number = decimalPrefix(text);
  if (number.empty()) return 0;
  return std::strtod(number.c_str(), nullptr);
}

std::int32_t roundHalfEven(double value) {
  if (std::isnan(value)) return 0;
  // nearbyint rounds in the default mode, to nearest with halves to even.
  const double rounded = std::nearbyint(value);
  constexpr double kMin = std::numeric_limits<std::int32_t>::min();
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  if (rounded <= kMin) return std::numeric_limits<std::int32_t>::min();
  if (rounded >= kMax) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(rounded);
}

std::int32_t readInteger(std::string_view text) {
  return roundHalfEven(readNumber(text));
}

}  // namespace ggx
