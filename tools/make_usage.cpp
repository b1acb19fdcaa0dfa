// Makes the text of --help and the manual page from base/usage.txt, at build
// time, so that the two always say the same (the layout of that file is
// described at its top).
//
//   zx_make_usage USAGE_TXT HELP_INC MAN_PAGE "VERSION TEXT" DATE
//
// HELP_INC receives the --help text as C string literals, one per line, to be
// included by base/options.cpp; MAN_PAGE the page in roff (man macros).
// A file that does not follow the layout stops the build with its line number.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Line {
  std::string text;
  int number;  // in the source file
};

struct Block {
  bool help;            // printed by --help too
  std::string section;  // the manual page's section it belongs to
  std::vector<Line> lines;
};

[[noreturn]] void fail(const std::string& file, int number, const std::string& why) {
  std::cerr << file << ":" << number << ": " << why << "\n";
  exit(1);
}

size_t indent_of(const std::string& s) {
  size_t n = 0;
  while (n < s.size() && s[n] == ' ') ++n;
  return n;
}

bool blank(const std::string& s) { return indent_of(s) == s.size(); }

// "    7  no copy to update ..." : an exit status and its meaning. The codes
// are right-aligned, so "   10  ..." is one too: every code ends at column 5.
bool status_item(const std::string& s, std::string* code, std::string* text) {
  const size_t from = indent_of(s);
  if (from != 3 && from != 4) return false;
  size_t i = from;
  while (i < s.size() && isdigit(static_cast<unsigned char>(s[i]))) ++i;
  if (i != 5 || s.compare(i, 2, "  ") != 0 || i + 2 >= s.size() || s[i + 2] == ' ') return false;
  if (code) *code = s.substr(from, i - from);
  if (text) *text = s.substr(i + 2);
  return true;
}

bool all_capitals(const std::string& s) {
  bool letter = false;
  for (unsigned char c : s) {
    if (islower(c)) return false;
    letter = letter || isupper(c);
  }
  return letter;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// Escapes running text for roff: backslashes, a control character at the
// start of a line, and the dashes of options (a dash that starts a word or
// follows a dash); the hyphen inside a word stays a hyphen.
std::string roff_text(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-' && (i == 0 || s[i - 1] == ' ' || s[i - 1] == '-' || s[i - 1] == '(' ||
                            s[i - 1] == '[' || s[i - 1] == '"')) {
      out += "\\-";
    } else {
      out += c;
    }
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// A term line ("--server=<host/path>  --add_server=<host/path>") in bold, the
// terms parted by commas; a blank inside a term does not break the line.
std::string roff_terms(const std::vector<std::string>& lines) {
  std::vector<std::string> terms;
  for (const std::string& l : lines) {
    size_t i = 0;
    while (i < l.size()) {
      size_t end = l.find("  ", i);
      if (end == std::string::npos) end = l.size();
      std::string t = l.substr(i, end - i);
      if (!t.empty()) terms.push_back(t);
      i = end;
      while (i < l.size() && l[i] == ' ') ++i;
    }
  }
  std::string out;
  for (size_t k = 0; k < terms.size(); ++k) {
    std::string t = roff_text(terms[k]);
    if (t.rfind("\\&", 0) == 0) t.erase(0, 2);  // not at the start of the line: \fB is
    std::string fixed;
    for (char c : t) fixed += c == ' ' ? std::string("\\ ") : std::string(1, c);
    out += (k ? ", " : "") + std::string("\\fB") + fixed + "\\fR";
  }
  return out;
}

class Page {
 public:
  // One block's lines, set in its section.
  void add(const Block& b) {
    const std::vector<Line>& L = b.lines;
    size_t i = 0;
    const size_t n = L.size();
    auto at_indent = [&](size_t k, size_t ind) {
      return k < n && !blank(L[k].text) && indent_of(L[k].text) >= ind;
    };
    // A group of terms: lines at the margin (options: starting with "-") right
    // above an indented description. Answers how many lines it has, or 0.
    auto term_group = [&](size_t k) -> size_t {
      if (k >= n || blank(L[k].text) || indent_of(L[k].text) != 0) return 0;
      size_t m = k + 1;
      if (L[k].text[0] == '-')
        while (m < n && !L[m].text.empty() && L[m].text[0] == '-') ++m;
      return at_indent(m, 4) && !status_item(L[m].text, nullptr, nullptr) ? m - k : 0;
    };
    // A heading: a line in capitals, or one that repeats the section's title
    // (--help's own title for it, which the page does not repeat).
    auto repeats_title = [&](const std::string& s) {
      return upper(s.back() == ':' ? s.substr(0, s.size() - 1) : s) == b.section;
    };
    auto heading = [&](size_t k) {
      const std::string& s = L[k].text;
      if (indent_of(s) != 0 || blank(s)) return false;
      return repeats_title(s) || (all_capitals(s) && !at_indent(k + 1, 1));
    };
    while (i < n) {
      const std::string& s = L[i].text;
      if (blank(s)) {
        ++i;
        continue;
      }
      if (b.help && s.rfind("Usage:", 0) == 0) {  // the manual page has its own synopsis
        ++i;
        continue;
      }
      if (b.section == "SYNOPSIS") {
        const size_t sp = s.find(' ');
        out_ << ".B " << roff_text(s.substr(0, sp)) << "\n";
        if (sp != std::string::npos) out_ << roff_text(s.substr(sp + 1)) << "\n";
        out_ << ".br\n";
        ++i;
        continue;
      }
      if (heading(i)) {
        if (!repeats_title(s)) out_ << ".SS \"" << s << "\"\n";
        ++i;
        continue;
      }
      if (const size_t g = term_group(i)) {
        std::vector<std::string> terms;
        for (size_t k = i; k < i + g; ++k) terms.push_back(L[k].text);
        out_ << ".TP\n" << roff_terms(terms) << "\n";
        i += g;
        while (at_indent(i, 4)) out_ << roff_text(L[i++].text.substr(4)) << "\n";
        continue;
      }
      std::string code, text;
      if (status_item(s, &code, &text)) {
        out_ << ".TP\n.B " << code << "\n" << roff_text(text) << "\n";
        ++i;
        for (; at_indent(i, 7) && !status_item(L[i].text, nullptr, nullptr); ++i)
          out_ << roff_text(L[i].text.substr(indent_of(L[i].text))) << "\n";
        continue;
      }
      if (indent_of(s) > 0) {  // an example, line for line
        out_ << ".PP\n.RS 4\n.nf\n";
        for (; at_indent(i, 1); ++i) {
          const std::string& e = L[i].text;
          out_ << roff_text(e.substr(indent_of(e) < 4 ? indent_of(e) : 4)) << "\n";
        }
        out_ << ".fi\n.RE\n";
        continue;
      }
      out_ << ".PP\n";
      while (i < n && !blank(L[i].text) && indent_of(L[i].text) == 0 && !heading(i) &&
             !term_group(i))
        out_ << roff_text(L[i++].text) << "\n";
    }
  }

  void section(const std::string& name) { out_ << ".SH \"" << name << "\"\n"; }
  std::string text() const { return out_.str(); }

 private:
  std::ostringstream out_;
};

std::string c_literal(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\\n\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "usage: zx_make_usage USAGE_TXT HELP_INC MAN_PAGE \"VERSION TEXT\" DATE\n";
    return 2;
  }
  const std::string src = argv[1];
  std::ifstream in(src);
  if (!in) fail(src, 0, "cannot be read");

  std::vector<Block> blocks;
  std::string line, section;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line[0] == '#') continue;
    if (line.find('\t') != std::string::npos) fail(src, number, "a tab (use blanks)");
    if (!line.empty() && line.back() == ' ') fail(src, number, "blanks at the end of the line");
    if (line == "@help") {
      if (section.empty()) fail(src, number, "@help before the first @man section");
      blocks.push_back({true, section, {}});
      continue;
    }
    if (line.rfind("@man ", 0) == 0) {
      section = line.substr(5);
      if (section.empty() || upper(section) != section)
        fail(src, number, "a section's name is written in capitals");
      blocks.push_back({false, section, {}});
      continue;
    }
    if (!line.empty() && line[0] == '@') fail(src, number, "unknown directive " + line);
    if (blocks.empty()) {
      if (blank(line)) continue;
      fail(src, number, "text before the first @man section");
    }
    blocks.back().lines.push_back({line, number});
  }

  std::string help;
  Page page;
  std::string current;
  for (const Block& b : blocks) {
    if (b.section != current) page.section(current = b.section);
    if (b.help)
      for (const Line& l : b.lines) help += c_literal(l.text) + "\n";
    page.add(b);
  }
  if (help.empty()) fail(src, number, "no @help text");

  std::ofstream inc(argv[2]);
  inc << "// Made from base/usage.txt by tools/make_usage.cpp: do not edit.\n" << help;
  std::ofstream man(argv[3]);
  man << ".\\\" Made from base/usage.txt by tools/make_usage.cpp: do not edit.\n"
      << ".TH ZEPHRIX\\-UPDATER 1 \"" << argv[5] << "\" \"" << roff_text(argv[4])
      << "\" \"User Commands\"\n"
      << ".ad l\n.nh\n"
      << page.text();
  inc.close();
  man.close();
  if (!inc || !man) {
    std::cerr << "zx_make_usage: the output could not be written\n";
    return 1;
  }
  return 0;
}
