// Masks for comparing report and dump text with golden text: time figures and addresses vary
// from run to run. Plain string scans (the sanitizer build's optimiser warns inside the standard
// library's regular expressions).
#pragma once

#include <cctype>
#include <initializer_list>
#include <string>

// Replaces the rest of every line that starts with one of the prefixes by "<time>".
inline std::string maskLineTails(const std::string &s, std::initializer_list<const char *> prefixes) {
  std::string out;
  size_t at = 0;
  while (at < s.size()) {
    size_t end = s.find('\n', at);
    const bool lastLine = end == std::string::npos;
    if (lastLine) end = s.size();
    std::string line = s.substr(at, end - at);
    for (const char *p : prefixes) {
      const std::string prefix(p);
      if (line.compare(0, prefix.size(), prefix) == 0) {
        line = prefix + "<time>";
        break;
      }
    }
    out += line;
    if (!lastLine) out += '\n';
    at = end + 1;
  }
  return out;
}

// The time lines of the final statistics.
inline std::string maskTimes(const std::string &s) {
  return maskLineTails(s, {"Total program time (secs)           =  ",
                           "Time spent in evaluations (secs)    =  "});
}

// Replaces every hexadecimal address "0x..." (and "(nil)" when nil is set) by "<addr>".
inline std::string maskAddresses(const std::string &s, bool nil) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s.compare(i, 2, "0x") == 0 && i + 2 < s.size() &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      size_t j = i + 2;
      while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) ||
                              (s[j] >= 'a' && s[j] <= 'f')))
        j++;
      out += "<addr>";
      i = j;
    } else if (nil && s.compare(i, 5, "(nil)") == 0) {
      out += "<addr>";
      i += 5;
    } else {
      out += s[i++];
    }
  }
  return out;
}
