#!/usr/bin/env python3
"""The texts the updater passes through its translation lookup, read from the
code, and a check of the translation files against them.

    translation_texts.py list  [--source ROOT] [-v]
    translation_texts.py check [--source ROOT] FILE_OR_FOLDER...
    translation_texts.py missing [--source ROOT] FILE

list     prints every text as a translation-file line ("STRING text====text"),
         then the plural texts once more as GENITIVE lines (languages of
         grammar rule 2 need both); -v also names the wrappers found and the
         call sites whose text is only known at run time.
check    compares translation files (a folder: every *.TXT in it) with the
         texts: a text the program asks for and the file lacks, or an entry the
         program never asks for, is an error (exit status 1). The grammar rule
         of a file comes from the language table in l10n/translate.cpp.
missing  prints the lines a file lacks, ready to be translated and pasted in.

How texts are found. The source files (*.cpp, *.h outside tests/, tools/,
bench/ and build folders) are tokenised like C++: comments and preprocessor
lines are skipped, adjacent string literals are joined and their escapes
decoded. A text is collected from
  - the literal argument of translate(text) and the two literals of
    translate_count(n, singular, plural) (the plural one is a plural text);
  - the same arguments of every wrapper: a function or named lambda that hands
    one of its own parameters to a lookup (msg_text, msg_plural, a file's
    local helper) becomes a lookup itself, found again until nothing changes;
  - both branches of a conditional argument (c ? "a" : "b");
  - every TR_LATER("text") anywhere: the marker of l10n/translate.h for texts
    kept in tables and translated later through a variable.
A lookup whose argument is some other expression is a call site whose text is
only known at run time; -v lists them.
"""
import argparse
import os
import re
import signal
import sys

SEEDS = {  # name -> [(argument index, kind)]
    "translate": [(0, "plain")],
    "translate_count": [(1, "plain"), (2, "plural")],
}
MARKER = "TR_LATER"
SKIP_DIRS = {"tests", "tools", "bench", "script", "cmake", "resources"}
KEYWORDS = {
    "if", "for", "while", "switch", "catch", "return", "sizeof", "alignof", "decltype",
    "case", "else", "do", "throw", "new", "delete", "co_return", "static_assert", "noexcept",
    "typeid", "operator", "defined",
}
SPECIFIERS = {"const", "noexcept", "override", "final", "mutable", "constexpr", "&", "&&"}
CALL_PREFIX_IDS = {"return", "case", "else", "do", "throw", "co_return"}


# ---------------------------------------------------------------------------
# Tokens


class Tok:
    __slots__ = ("kind", "value", "line")

    def __init__(self, kind, value, line):
        self.kind, self.value, self.line = kind, value, line

    def __repr__(self):
        return "%s:%r" % (self.kind, self.value)


SIMPLE_ESCAPES = {"n": 10, "r": 13, "t": 9, "v": 11, "b": 8, "f": 12, "a": 7, "\\": 92,
                  "'": 39, '"': 34, "?": 63}


def decode_literal_body(body):
    """The bytes a C++ string literal's body (between the quotes) stands for."""
    out = bytearray()
    i = 0
    n = len(body)
    while i < n:
        c = body[i]
        if c != "\\":
            out += c.encode("utf-8", "surrogateescape")
            i += 1
            continue
        i += 1
        e = body[i] if i < n else ""
        if e in SIMPLE_ESCAPES:
            out.append(SIMPLE_ESCAPES[e])
            i += 1
        elif e in "01234567" and e:
            m = re.match(r"[0-7]{1,3}", body[i:])
            out.append(int(m.group(0), 8) & 0xFF)
            i += len(m.group(0))
        elif e == "x":
            m = re.match(r"[0-9a-fA-F]+", body[i + 1:])
            out.append(int(m.group(0), 16) & 0xFF)
            i += 1 + len(m.group(0))
        elif e in ("u", "U"):
            width = 4 if e == "u" else 8
            out += chr(int(body[i + 1:i + 1 + width], 16)).encode("utf-8")
            i += 1 + width
        else:
            out += e.encode("utf-8", "surrogateescape")
            i += 1
    return bytes(out)


TOKEN_RE = re.compile(r"""
    (?P<ws>[ \t\r\f\v]+)
  | (?P<nl>\n)
  | (?P<lcomment>//[^\n]*)
  | (?P<bcomment>/\*.*?\*/)
  | (?P<raw>(?:u8|u|U|L)?R"(?P<delim>[^()\\ \n]{0,16})\((?P<rawbody>.*?)\)(?P=delim)")
  | (?P<str>(?:u8|u|U|L)?"(?P<strbody>(?:[^"\\\n]|\\.)*)")
  | (?P<chr>(?:u8|u|U|L)?'(?:[^'\\\n]|\\.)*')
  | (?P<num>\.?[0-9](?:[0-9a-zA-Z_.']|[eEpP][+-])*)
  | (?P<id>[A-Za-z_][A-Za-z_0-9]*)
  | (?P<punct>::|->|\.\.\.|&&|\|\||<<=|>>=|[-+*/%&|^!=<>]=|<<|>>|\+\+|--|[^\s])
""", re.S | re.X)


def tokenize(text):
    """C++ tokens of a source text; comments and preprocessor lines dropped,
    adjacent string literals joined into one token holding their bytes."""
    toks = []
    line = 1
    pos = 0
    at_line_start = True
    n = len(text)
    while pos < n:
        if at_line_start:
            m = re.match(r"[ \t]*#", text[pos:pos + 200])
            if m:  # a preprocessor line, with its continuations
                end = pos
                while True:
                    nl = text.find("\n", end)
                    if nl < 0:
                        end = n
                        break
                    if text[nl - 1] == "\\" or (text[nl - 1] == "\r" and text[nl - 2] == "\\"):
                        line += 1
                        end = nl + 1
                        continue
                    end = nl
                    break
                pos = end
                continue
        m = TOKEN_RE.match(text, pos)
        if not m:
            raise ValueError("cannot read the source at line %d" % line)
        kind = ("raw" if m.group("raw") is not None else "str" if m.group("str") is not None
                else m.lastgroup)
        tok_text = m.group(0)
        pos = m.end()
        if kind == "nl":
            line += 1
            at_line_start = True
            continue
        if kind == "ws":
            continue
        at_line_start = False
        if kind in ("lcomment", "bcomment"):
            line += tok_text.count("\n")
            if tok_text.endswith("\n"):
                at_line_start = True
            continue
        if kind in ("raw", "str"):
            value = (m.group("rawbody").encode("utf-8", "surrogateescape") if kind == "raw"
                     else decode_literal_body(m.group("strbody")))
            if toks and toks[-1].kind == "str":
                toks[-1].value += value
            else:
                toks.append(Tok("str", value, line))
            line += tok_text.count("\n")
            continue
        toks.append(Tok(kind, tok_text, line))
    return toks


def match_brackets(toks):
    pairs = {}
    stack = []
    opening = {"(": ")", "[": "]", "{": "}"}
    for i, t in enumerate(toks):
        if t.kind != "punct":
            continue
        if t.value in opening:
            stack.append(i)
        elif t.value in (")", "]", "}"):
            # An unbalanced source (a macro trick) must not derail the rest.
            while stack and opening[toks[stack[-1]].value] != t.value:
                stack.pop()
            if stack:
                j = stack.pop()
                pairs[j] = i
                pairs[i] = j
    return pairs


def split_top(toks, lo, hi, pairs, sep=","):
    """Token ranges of [lo, hi) split at top-level separators."""
    parts = []
    start = lo
    i = lo
    while i < hi:
        t = toks[i]
        if t.kind == "punct" and t.value in ("(", "[", "{") and i in pairs:
            i = pairs[i] + 1
            continue
        if t.kind == "punct" and t.value == sep:
            parts.append((start, i))
            start = i + 1
        i += 1
    if hi > lo:
        parts.append((start, hi))
    return parts


# ---------------------------------------------------------------------------
# Definitions and calls


class Def:
    """A function definition or a lambda: its name, parameter names and body."""

    def __init__(self, name, params, body_lo, body_hi, is_lambda):
        self.name, self.params = name, params
        self.body_lo, self.body_hi, self.is_lambda = body_lo, body_hi, is_lambda
        self.parent = None


def param_names(toks, lo, hi, pairs):
    names = []
    for a, b in split_top(toks, lo, hi, pairs):
        for k in range(a, b):  # a default value is not part of the name
            if toks[k].kind == "punct" and toks[k].value == "=":
                b = k
                break
        ids = [t for t in toks[a:b] if t.kind == "id"]
        names.append(ids[-1].value if len(ids) >= 2 else None)
    return names


def body_after(toks, j, pairs):
    """The index of the '{' that opens a body after the ')' at j, or None."""
    k = j + 1
    n = len(toks)
    while k < n and toks[k].value in SPECIFIERS:
        if toks[k].value == "noexcept" and k + 1 < n and toks[k + 1].value == "(":
            k = pairs.get(k + 1, k + 1)
        k += 1
    if k < n and toks[k].value == "->":  # trailing return type
        while k < n and toks[k].value not in ("{", ";", ")", ","):
            k += 1
    if k < n and toks[k].value == ":":  # constructor initialisers: a(1), b{2}
        k += 1
        while k < n and toks[k].value != ";":
            if toks[k].value == "(" and k in pairs:
                k = pairs[k]
            elif toks[k].value == "{" and k in pairs:
                if toks[k - 1].kind != "id":
                    break
                k = pairs[k]
            k += 1
    if k < n and toks[k].value == "{" and k in pairs:
        return k
    return None


def is_declaration_name(toks, i):
    """A name after a type (int f(, std::string f() declares or defines."""
    if i == 0:
        return False
    p = toks[i - 1]
    if p.kind == "id":
        return p.value not in CALL_PREFIX_IDS
    return p.value in ("*", "&", "&&", ">", "~")


def find_defs(toks, pairs):
    defs = []
    n = len(toks)
    for i, t in enumerate(toks):
        if i + 1 >= n or toks[i + 1].value != "(" or (i + 1) not in pairs:
            pass
        elif t.kind == "id" and t.value not in KEYWORDS and is_declaration_name(toks, i):
            j = pairs[i + 1]
            k = body_after(toks, j, pairs)
            if k is not None:
                defs.append(Def(t.value, param_names(toks, i + 2, j, pairs), k, pairs[k], False))
        if t.value == "[" and t.kind == "punct" and i in pairs:
            prev = toks[i - 1] if i else None
            if prev is not None and (prev.kind == "id" and prev.value not in CALL_PREFIX_IDS
                                     or prev.value in (")", "]")):
                continue  # a subscript
            j = pairs[i]
            if j + 1 < n and toks[j + 1].value == "(" and (j + 1) in pairs:
                close = pairs[j + 1]
                params = param_names(toks, j + 2, close, pairs)
            else:
                close, params = j, []
            k = body_after(toks, close, pairs)
            if k is None:
                continue
            name = None
            if i >= 2 and toks[i - 1].value == "=" and toks[i - 2].kind == "id":
                name = toks[i - 2].value
            defs.append(Def(name, params, k, pairs[k], True))
    # The innermost enclosing definition of each.
    for d in defs:
        best = None
        for e in defs:
            if e is not d and e.body_lo < d.body_lo and d.body_hi < e.body_hi:
                if best is None or e.body_lo > best.body_lo:
                    best = e
        d.parent = best
    return defs


def enclosing(defs, i):
    best = None
    for d in defs:
        if d.body_lo < i < d.body_hi and (best is None or d.body_lo > best.body_lo):
            best = d
    return best


def classify(toks, lo, hi, pairs):
    """What an argument expression can be: a list of ("lit", bytes),
    ("id", name) and ("dyn", source) items."""
    while hi - lo >= 2 and toks[lo].value == "(" and pairs.get(lo) == hi - 1:
        lo, hi = lo + 1, hi - 1
    if hi - lo == 1 and toks[lo].kind == "str":
        return [("lit", toks[lo].value)]
    if hi - lo == 1 and toks[lo].kind == "id":
        return [("id", toks[lo].value)]
    # std::string("..."), TR_LATER("...")
    k = lo
    while k < hi and (toks[k].kind == "id" or toks[k].value == "::"):
        k += 1
    if (k > lo and k < hi and toks[k].value == "(" and pairs.get(k) == hi - 1
            and toks[k - 1].value in ("string", "string_view", MARKER)):
        return classify(toks, k + 1, hi - 1, pairs)
    # cond ? a : b (the first top-level '?' and its ':')
    depth = 0
    q = None
    i = lo
    while i < hi:
        v = toks[i].value
        if v in ("(", "[", "{") and i in pairs:
            i = pairs[i] + 1
            continue
        if v == "?":
            if q is None:
                q = i
            else:
                depth += 1
        elif v == ":" and q is not None:
            if depth == 0:
                return classify(toks, q + 1, i, pairs) + classify(toks, i + 1, hi, pairs)
            depth -= 1
        i += 1
    return [("dyn", " ".join(t.value if t.kind != "str" else '"%s"' % t.value.decode(
        "utf-8", "replace") for t in toks[lo:hi]))]


class Source:
    def __init__(self, path, rel, text):
        self.path, self.rel = path, rel
        self.toks = tokenize(text)
        self.pairs = match_brackets(self.toks)
        self.defs = find_defs(self.toks, self.pairs)
        self.header = rel.endswith(".h") or rel.endswith(".hpp")

    def calls(self):
        """(name index, '(' index) of every call-shaped name."""
        toks = self.toks
        for i in range(len(toks) - 1):
            t = toks[i]
            if t.kind != "id" or toks[i + 1].value != "(" or (i + 1) not in self.pairs:
                continue
            if i and toks[i - 1].value in (".", "->"):
                continue
            if is_declaration_name(toks, i):
                continue
            yield i, i + 1


class Lookup:
    """A function that translates some of its arguments, and where its name counts."""

    def __init__(self, name, args, scope_file=None, scope_range=None, origin=""):
        self.name, self.args = name, args  # args: {index: kind}
        self.scope_file, self.scope_range, self.origin = scope_file, scope_range, origin

    def applies(self, src, i):
        if self.scope_file is None:
            return True
        if self.scope_file != src.rel:
            return False
        return self.scope_range is None or self.scope_range[0] < i < self.scope_range[1]


class Texts:
    def __init__(self):
        self.kinds = {}    # text bytes -> set of kinds ("plain", "plural")
        self.where = {}    # text bytes -> first "file:line"
        self.dynamic = []  # "file:line: name(expression)"
        self.lookups = []

    def add(self, text, kind, where):
        self.kinds.setdefault(text, set()).add(kind)
        self.where.setdefault(text, where)

    def plain(self):
        return sorted(self.kinds)

    def plural(self):
        return sorted(t for t, k in self.kinds.items() if "plural" in k)


def source_files(root):
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root)
        if rel_dir == ".":
            dirnames[:] = sorted(d for d in dirnames if d not in SKIP_DIRS
                                 and not d.startswith(".") and not d.startswith("build"))
        else:
            dirnames.sort()
        for f in sorted(filenames):
            if f.endswith((".cpp", ".h", ".hpp", ".cc")):
                p = os.path.join(dirpath, f)
                yield p, os.path.relpath(p, root)


def read_sources(root):
    out = []
    for path, rel in source_files(root):
        with open(path, "rb") as f:
            text = f.read().decode("utf-8", "surrogateescape")
        out.append(Source(path, rel, text))
    return out


def collect(sources):
    """Every text handed to a lookup; the lookups found along the way."""
    declared_in_header = set()
    for s in sources:
        if s.header:
            for i, t in enumerate(s.toks):
                if t.kind == "id" and i + 1 < len(s.toks) and s.toks[i + 1].value == "(":
                    declared_in_header.add(t.value)
    lookups = [Lookup(name, dict(args), origin="built in") for name, args in SEEDS.items()]
    known = {(name, None, None) for name in SEEDS}

    def lookups_for(src, name, i):
        return [lk for lk in lookups if lk.name == name and lk.applies(src, i)]

    texts = Texts()
    changed = True
    while changed:  # wrappers of wrappers
        changed = False
        texts = Texts()
        for src in sources:
            toks = src.toks
            for i, paren in src.calls():
                name = toks[i].value
                lks = lookups_for(src, name, i)
                if not lks:
                    continue
                d = enclosing(src.defs, i)
                if d is not None and not d.is_lambda and d.name in SEEDS:
                    continue  # the lookups themselves
                args = split_top(toks, paren + 1, src.pairs[paren], src.pairs)
                where = "%s:%d" % (src.rel, toks[i].line)
                for lk in lks:
                    for index, kind in sorted(lk.args.items()):
                        if index >= len(args):
                            continue
                        for what, value in classify(toks, args[index][0], args[index][1],
                                                    src.pairs):
                            if what == "lit":
                                texts.add(value, kind, where)
                                continue
                            if what == "id" and d is not None and value in d.params and d.name:
                                pos = d.params.index(value)
                                if d.is_lambda:
                                    outer = d.parent
                                    scope = (src.rel, (outer.body_lo, outer.body_hi)
                                             if outer else None)
                                elif d.name in declared_in_header:
                                    scope = (None, None)
                                else:
                                    scope = (src.rel, None)
                                key = (d.name, scope[0], scope[1])
                                found = [lk2 for lk2 in lookups
                                         if (lk2.name, lk2.scope_file, lk2.scope_range) == key]
                                if not found:
                                    lookups.append(Lookup(d.name, {}, scope[0], scope[1],
                                                          "%s:%d" % (src.rel, toks[i].line)))
                                    known.add(key)
                                    found = [lookups[-1]]
                                if found[0].args.get(pos) not in (kind, "plural"):
                                    found[0].args[pos] = kind
                                    changed = True
                                continue
                            texts.dynamic.append("%s: %s(... %s ...)" % (where, name, value))
    for src in sources:  # the marker, wherever it stands
        toks = src.toks
        for i in range(len(toks) - 1):
            if toks[i].value == MARKER and toks[i + 1].value == "(" and (i + 1) in src.pairs:
                close = src.pairs[i + 1]
                for what, value in classify(toks, i + 2, close, src.pairs):
                    if what == "lit":
                        texts.add(value, "plain", "%s:%d" % (src.rel, toks[i].line))
                    else:
                        texts.dynamic.append("%s:%d: %s(%s) holds no literal"
                                             % (src.rel, toks[i].line, MARKER, value))
    texts.lookups = lookups
    return texts


# ---------------------------------------------------------------------------
# Translation files


def file_form(text):
    """A text as a translation file writes it (line ends as backslash-r/n)."""
    return text.replace(b"\r", b"\\r").replace(b"\n", b"\\n")


def unescape(text):
    out = bytearray()
    i = 0
    while i < len(text):
        if text[i:i + 1] == b"\\" and text[i + 1:i + 2] in (b"r", b"n"):
            out += b"\r" if text[i + 1:i + 2] == b"r" else b"\n"
            i += 2
        else:
            out.append(text[i])
            i += 1
    return bytes(out)


def unwritable(text):
    """Why a text cannot be an entry of a translation file, or None."""
    if b"====" in text:
        return "it holds ===="
    if b"\0" in text:
        return "it holds a NUL byte"
    if re.search(rb"\\[rn]", text):
        return "it holds a backslash before r or n"
    return None


class TranslationFile:
    """The entries of a translation file, read as the program's loader reads them."""

    def __init__(self, path):
        self.path = path
        self.name = os.path.basename(path)
        self.problems = []
        self.tables = {"STRING": {}, "GENITIVE": {}}
        with open(path, "rb") as f:
            data = f.read()
        self.has_bom = data.startswith(b"\xef\xbb\xbf")
        if self.has_bom:
            data = data[3:]
        lines = re.split(rb"[\r\n\0]+", data)
        if (len(lines) < 3 or lines[0].strip(b" \t")[:1] not in (b"A", b"I")
                or lines[1].strip(b" \t").split(b" ")[0] != b"900"
                or not re.match(rb"[ \t]*TRANSLATION(?:[ \t]|$)", lines[2])):
            self.problems.append("the header is not I / 900 version / TRANSLATION")
            return
        # Entry lines: leading blanks, the keyword and exactly one blank; the rest
        # of the line is the entry, its own leading and trailing spaces included.
        for raw in lines[3:]:
            body = raw.lstrip(b" \t")
            m = re.match(rb"(STRING|GENITIVE)[ \t]", body)
            if not m:
                continue
            entry = body[m.end():]
            table = m.group(1).decode()
            split = entry.find(b"====")
            if split < 0 or len(entry) - split - 4 < 2:
                self.problems.append("%s line: %s (no translation)" % (table, entry.decode(
                    "utf-8", "replace")))
                continue
            english = unescape(entry[:split])
            if english in self.tables[table]:
                self.problems.append("%s %s is translated twice" % (
                    table, entry[:split].decode("utf-8", "replace")))
                continue
            self.tables[table][english] = entry[split + 4:]


def language_rules(root):
    """Translation resource name (upper case) -> grammar rule, from the language table."""
    with open(os.path.join(root, "l10n", "translate.cpp"), encoding="utf-8") as f:
        text = f.read()
    rules = {}
    for m in re.finditer(r'\{\s*"[^"]*",\s*"[^"]*",\s*"RESOURCE:([^"]+)",[^}]*?,\s*(\d+)\s*\}', text):
        rules[m.group(1).upper()] = int(m.group(2))
    if not rules:
        raise SystemExit("no language table found in l10n/translate.cpp")
    return rules


def check_file(tf, texts, rule):
    """Problems of one file, as lines to print."""
    out = list(tf.problems)
    want = {"STRING": set(texts.kinds), "GENITIVE": set(texts.plural()) if rule == 2 else set()}
    for table in ("STRING", "GENITIVE"):
        have = tf.tables[table]
        for t in sorted(want[table] - set(have)):
            out.append("missing %s %s  (asked for at %s)" % (
                table, file_form(t).decode("utf-8", "replace"), texts.where[t]))
        for t in sorted(set(have) - want[table]):
            why = "the program never asks for it"
            if table == "GENITIVE" and t in texts.kinds:
                why = ("it is not a plural text" if rule == 2
                       else "this language's grammar rule has no genitive")
            out.append("unused %s %s  (%s)" % (table, file_form(t).decode("utf-8", "replace"),
                                               why))
    return out


def files_of(paths, rules):
    """The files given, and in each folder given the translation files: those the
    language table names, and any other *.TXT (resource names are upper case)."""
    for p in paths:
        if os.path.isdir(p):
            for f in sorted(os.listdir(p)):
                if f.upper() in rules or f.endswith(".TXT"):
                    yield os.path.join(p, f)
        else:
            yield p


def main(argv=None):
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # list | head
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("command", choices=("list", "check", "missing"))
    ap.add_argument("files", nargs="*")
    ap.add_argument("--source", default=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                     ".."))
    ap.add_argument("-v", "--verbose", action="store_true")
    a = ap.parse_intermixed_args(argv)
    root = os.path.abspath(a.source)
    texts = collect(read_sources(root))
    out = sys.stdout.buffer

    bad = [(t, unwritable(t)) for t in texts.kinds if unwritable(t)]
    for t, why in bad:
        sys.stderr.write("%s: a text cannot be written in a translation file (%s): %r\n"
                         % (texts.where[t], why, t))

    if a.command == "list":
        out.write(b"; %d texts asked for, %d of them plural (rule 2 also gives them a GENITIVE "
                  b"line)\n" % (len(texts.kinds), len(texts.plural())))
        for t in texts.plain():
            out.write(b"STRING " + file_form(t) + b"====" + file_form(t) + b"\n")
        for t in texts.plural():
            out.write(b"GENITIVE " + file_form(t) + b"====" + file_form(t) + b"\n")
        if a.verbose:
            out.flush()
            for lk in texts.lookups:
                scope = "everywhere" if lk.scope_file is None else lk.scope_file + (
                    " (a lambda)" if lk.scope_range else "")
                sys.stderr.write("lookup %s%s in %s (%s)\n" % (
                    lk.name, sorted(lk.args.items()), scope, lk.origin))
            for d in texts.dynamic:
                sys.stderr.write("run-time text: %s\n" % d)
        return 1 if bad else 0

    rules = language_rules(root)
    failed = bool(bad)
    paths = list(files_of(a.files, rules))
    if not paths:
        sys.stderr.write("no translation files given\n")
        return 2
    for path in paths:
        tf = TranslationFile(path)
        rule = rules.get(tf.name.upper())
        if rule is None:
            sys.stderr.write("%s: no language of the table uses this file\n" % path)
            failed = True
            continue
        problems = check_file(tf, texts, rule)
        if a.command == "missing":
            have = tf.tables
            for t in texts.plain():
                if t not in have["STRING"]:
                    out.write(b"STRING " + file_form(t) + b"====" + file_form(t) + b"\n")
            if rule == 2:
                for t in texts.plural():
                    if t not in have["GENITIVE"]:
                        out.write(b"GENITIVE " + file_form(t) + b"====" + file_form(t) + b"\n")
            continue
        for p in problems:
            sys.stderr.write("%s: %s\n" % (tf.name, p))
        if problems:
            failed = True
        else:
            print("%s: %d texts, %d genitive forms: complete" % (
                tf.name, len(tf.tables["STRING"]), len(tf.tables["GENITIVE"])))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
