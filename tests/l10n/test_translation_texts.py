#!/usr/bin/env python3
"""Tests of tools/translation_texts.py: which texts it reads from code, and
that its check fails on a file that lacks a text or holds one nobody asks for
(the shipped files included).

    test_translation_texts.py [--source ROOT] [unittest options]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import translation_texts as tt  # noqa: E402

TOOL = os.path.join(ROOT, "tools", "translation_texts.py")

TABLE = textwrap.dedent('''\
    #include "l10n/translate.h"
    const LangRow g_lang_table[LANG_COUNT] = {
        {"|English", "English/", nullptr, nullptr, "en", 0x09, 1},
        {"|Fran\u00e7ais", "French/", "RESOURCE:French.txt", "Resources/text/French.txt", "fr", 0x0C, 0},
        {"|Deutsch", "German/", "RESOURCE:German.txt", "Resources/text/German.txt", "de", 0x07, 1},
        {"|\u0420\u0443\u0441\u0441\u043a\u0438\u0439", "Russian/", "RESOURCE:Russian.txt", "Resources/text/Russian.txt", "ru", 0x19, 2},
    };
    std::string translate(const std::string& text, int table) { return text; }
    std::string translate_count(int n, const std::string& singular, const std::string& plural) {
      return translate(n == 1 ? singular : plural);
    }
    ''')

HEADER = textwrap.dedent('''\
    #pragma once
    std::string translate(const std::string& text, int table = 0);
    std::string translate_count(int n, const std::string& singular, const std::string& plural);
    std::string msg_plural(int n, const std::string& singular, const std::string& plural);
    #define TR_LATER(text) text
    ''')

CODE = textwrap.dedent(r'''
    #include "l10n/translate.h"
    std::string msg_plural(int n, const std::string& singular, const std::string& plural) {
      return translate_count(n, singular, plural);
    }
    namespace {
    std::string tr(const char* text) { return translate(text); }
    struct Box {
      Box(int a) : size(a), name{"not a text"} { translate(std::string("In a constructor")); }
      int size;
      const char* name;
    };
    }  // namespace
    void page(bool c, int n, Obj& obj) {
      translate("Plain");
      translate("Two "
                "parts\n");  // translate("In a comment")
      /* translate("In a block comment") */
      translate(R"(Raw "quoted")");
      translate("Tab\there \"q\" \x41\101 \u00e9");
      log("translate(\"in a string\")");
      tr("Through a wrapper");
      auto add = [&](const char* title, int screen) { keep(translate(title), screen); };
      add("Through a lambda", 1);
      translate(c ? "Yes" : (n ? "No" : "Maybe"));
      msg_plural(n, "%1:n% file", "%1:n% files");
      const char* labels[2] = {TR_LATER("Marked"), c ? TR_LATER("Marked too") : "Not marked"};
      translate(labels[n]);
      obj.translate("A member of another class");
      translate(std::to_string(n) + " items");
    }
    ''')

OTHER = textwrap.dedent('''
    // Another file's helpers of the same names are not lookups.
    void tr(const char* s);
    void run() { tr("Not a wrapper here"); add("Not a lambda here", 2); }
    ''')

WANTED = ["%1:n% file", "%1:n% files", "In a constructor", "Marked", "Marked too", "Maybe", "No",
          "Plain", 'Raw "quoted"', "Tab\there \"q\" AA \u00e9", "Through a lambda",
          "Through a wrapper", "Two parts\n", "Yes"]


def write(path, text, bom=False):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write((b"\xef\xbb\xbf" if bom else b"") + text.encode("utf-8"))


def entries(texts, genitive=()):
    """A complete file body: each text 'translated' by a prefix."""
    lines = ["STRING %s====T %s" % (t, t) for t in texts]
    lines += ["GENITIVE %s====G %s" % (t, t) for t in genitive]
    return "\n".join(l.replace("\n", "\\n") for l in lines) + "\n"


class Fixture(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="translation_texts-")
        write(os.path.join(self.root, "l10n", "translate.cpp"), TABLE)
        write(os.path.join(self.root, "l10n", "translate.h"), HEADER)
        write(os.path.join(self.root, "wizard", "page.cpp"), CODE)
        write(os.path.join(self.root, "engine", "other.cpp"), OTHER)
        write(os.path.join(self.root, "tests", "a_test.cpp"), 'translate("Only in a test");')
        self.res = os.path.join(self.root, "resources")
        os.makedirs(self.res)

    def tearDown(self):
        shutil.rmtree(self.root)

    def tool(self, *args):
        p = subprocess.run([sys.executable, TOOL] + list(args) + ["--source", self.root],
                           capture_output=True)
        return p.returncode, p.stdout.decode(), p.stderr.decode()


class ReadingCode(Fixture):
    def test_texts_found_and_not_found(self):
        texts = tt.collect(tt.read_sources(self.root))
        self.assertEqual([t.decode() for t in texts.plain()], WANTED)
        self.assertEqual([t.decode() for t in texts.plural()], ["%1:n% files"])
        run_time = "\n".join(texts.dynamic)
        self.assertIn("labels [ n ]", run_time)
        self.assertIn("std :: to_string", run_time)

    def test_list_is_ready_to_paste(self):
        rc, out, err = self.tool("list")
        self.assertEqual(rc, 0, err)
        self.assertIn("STRING Two parts\\n====Two parts\\n\n", out)
        self.assertIn("GENITIVE %1:n% files====%1:n% files\n", out)

    def test_unwritable_text_fails(self):
        write(os.path.join(self.root, "wizard", "bad.cpp"), 'void f() { translate("a====b"); }')
        rc, _, err = self.tool("list")
        self.assertEqual(rc, 1)
        self.assertIn("holds ====", err)


class CheckingFiles(Fixture):
    def test_complete_files_pass(self):
        write(os.path.join(self.res, "FRENCH.TXT"), "I\n900 version\nTRANSLATION\n; note\n"
              + entries(WANTED))
        write(os.path.join(self.res, "RUSSIAN.TXT"), "I\r\n900 version\r\nTRANSLATION\r\n"
              + entries(WANTED, ["%1:n% files"]).replace("\n", "\r\n"), bom=True)
        rc, out, err = self.tool("check", self.res)
        self.assertEqual(rc, 0, err)
        self.assertIn("RUSSIAN.TXT: 14 texts, 1 genitive forms: complete", out)

    def test_each_fault_is_named(self):
        cases = [
            ("GERMAN.TXT", entries(WANTED[1:]), "missing STRING %1:n% file  (asked for at "
                                                "wizard/page.cpp:"),
            ("GERMAN.TXT", entries(WANTED + ["Gone"]), "unused STRING Gone  (the program never "
                                                       "asks for it)"),
            ("GERMAN.TXT", entries(WANTED, ["%1:n% files"]), "unused GENITIVE %1:n% files  (this "
                                                             "language's grammar rule has no "
                                                             "genitive)"),
            ("RUSSIAN.TXT", entries(WANTED), "missing GENITIVE %1:n% files"),
            ("RUSSIAN.TXT", entries(WANTED, ["%1:n% files", "Plain"]),
             "unused GENITIVE Plain  (it is not a plural text)"),
            ("FRENCH.TXT", entries(WANTED) + "STRING Plain====Encore\n",
             "STRING Plain is translated twice"),
            ("FRENCH.TXT", entries(WANTED) + "STRING Yes====X\n", "STRING line: Yes====X (no "
                                                                  "translation)"),
            ("ITALIAN.TXT", entries(WANTED), "no language of the table uses this file"),
        ]
        for name, body, message in cases:
            with self.subTest(message):
                path = os.path.join(self.res, name)
                write(path, "I\n900 version\nTRANSLATION\n" + body)
                rc, _, err = self.tool("check", path)
                self.assertEqual(rc, 1, err)
                self.assertIn(message, err)
        path = os.path.join(self.res, "GERMAN.TXT")
        write(path, "I\n900 version\nSTRINGS\n" + entries(WANTED))
        self.assertIn("GERMAN.TXT: the header is not", self.tool("check", path)[2])

    def test_missing_prints_lines_to_translate(self):
        path = os.path.join(self.res, "RUSSIAN.TXT")
        write(path, "I\n900 version\nTRANSLATION\n" + entries(WANTED[2:]))
        rc, out, err = self.tool("missing", path)
        self.assertEqual(out, "STRING %1:n% file====%1:n% file\nSTRING %1:n% files====%1:n% files\n"
                              "GENITIVE %1:n% files====%1:n% files\n")


class ShippedFiles(unittest.TestCase):
    """The check of the real program and its shipped files notices a gap."""

    def test_a_dropped_entry_fails_the_check(self):
        res = os.path.join(ROOT, "resources")
        names = [f for f in sorted(os.listdir(res)) if f.endswith(".TXT")]
        self.assertEqual(names, ["FRENCH.TXT", "GERMAN.TXT", "RUSSIAN.TXT"])
        tmp = tempfile.mkdtemp(prefix="translation_texts-")
        try:
            for name in names:
                with open(os.path.join(res, name), "rb") as f:
                    lines = f.read().split(b"\n")
                first = next(i for i, l in enumerate(lines) if l.startswith(b"STRING "))
                dropped = lines[first][7:].split(b"====")[0].decode()
                with open(os.path.join(tmp, name), "wb") as f:
                    f.write(b"\n".join(lines[:first] + lines[first + 1:]))
                p = subprocess.run([sys.executable, TOOL, "check", "--source", ROOT,
                                    os.path.join(tmp, name)], capture_output=True)
                self.assertEqual(p.returncode, 1, name)
                self.assertIn("%s: missing STRING %s  (asked for at" % (name, dropped),
                              p.stderr.decode())
        finally:
            shutil.rmtree(tmp)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[1:])
